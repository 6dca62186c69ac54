#include "model/telemetry.h"

#include <algorithm>

#include "model/number_rules.h"

namespace qz7rv {

const std::array<ChannelInfo, kChannelCount>& ChannelTable() {
  static constexpr std::array<ChannelInfo, kChannelCount> kTable{{
      {"Mode", "", "", ""},
      {"Battery", "mV", "", ""},
      {"Current", "mA", "", ""},
      {"EPS Temp", "C", "", ""},
      {"Antenna Temp", "C", "", ""},
      {"ADCS Mode", "", "", ""},
      {"Control Flag", "", "", ""},
      {"Sun Vector X", "", "Deriv. Mag X", "nT"},
      {"Sun Vector Y", "", "Deriv. Mag Y", "nT"},
      {"Sun Vector Z", "", "Deriv. Mag Z", "nT"},
      {"Voltage Ctrl X", "", "", ""},
      {"Voltage Ctrl Y", "", "", ""},
      {"Voltage Ctrl Z", "", "", ""},
  }};
  return kTable;
}

std::string_view ChannelCaption(int channel, bool detumbleMode) {
  const ChannelInfo& row = ChannelTable()[static_cast<std::size_t>(channel)];
  return detumbleMode && !row.DetumbleCaption.empty() ? row.DetumbleCaption : row.Caption;
}

std::string_view ChannelUnit(int channel, bool detumbleMode) {
  const ChannelInfo& row = ChannelTable()[static_cast<std::size_t>(channel)];
  return detumbleMode && !row.DetumbleCaption.empty() ? row.DetumbleUnit : row.Unit;
}

StoreTextResult Session::StoreTelemetryText() {
  std::replace(PayloadText.begin(), PayloadText.end(), '\t', ' ');
  if (!HandOverFrame) {
    // The log holds the texts of the records stored now, in order: a new
    // load starts it anew, so reloading a file leaves no text behind.
    PayloadLog.resize(std::min(PayloadLog.size(), static_cast<std::size_t>(std::max(FrameCount - 1, 0))));
    PayloadLog.push_back(PayloadText);
  }

  // Every single blank cuts: tokens are never merged nor trimmed.
  TelemetryFrame& rec = CurrentRecord();
  const std::string_view text(PayloadText);
  std::size_t start = 0;
  int k = 0;
  for (;;) {
    const std::size_t blank = text.find(' ', start);
    const std::size_t end = blank == std::string_view::npos ? text.size() : blank;
    if (k >= kChannelCount) return StoreTextResult::TooManyTokens;
    rec.Values[static_cast<std::size_t>(k)] = TextToNumber(text.substr(start, end - start));
    ++k;
    if (blank == std::string_view::npos) break;
    start = blank + 1;
  }
  return StoreTextResult::Ok;
}

StoreFrameResult Session::StoreFrame(std::string_view timeStamp, std::string_view payloadText) {
  if (StoreFull()) return StoreFrameResult::StoreFull;
  if (HandOverFrame) {
    // A fresh record each time, as the first frame of a new store would find
    // it: channels a short text leaves out read 0, not the last frame's value.
    FrameCount = 1;
    CurrentRecord().Values.fill(0.0);
  } else {
    ++FrameCount;
  }
  CurrentRecord().TimeStamp.assign(timeStamp);
  PayloadText.assign(payloadText);
  const StoreFrameResult stored = StoreTelemetryText() == StoreTextResult::Ok ? StoreFrameResult::Stored
                                                                              : StoreFrameResult::StoredTooManyTokens;
  if (HandOverFrame) HandOverFrame(CurrentRecord());
  return stored;
}

}  // namespace qz7rv
