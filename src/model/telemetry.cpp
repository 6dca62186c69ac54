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

StoreTextResult ReadTelemetryValues(std::string_view text, std::array<double, kChannelCount>& values) {
  values.fill(0.0);
  // Every single blank cuts: tokens are never merged nor trimmed.
  std::size_t start = 0;
  int k = 0;
  for (;;) {
    const std::size_t blank = text.find(' ', start);
    const std::size_t end = blank == std::string_view::npos ? text.size() : blank;
    if (k >= kChannelCount) return StoreTextResult::TooManyTokens;
    values[static_cast<std::size_t>(k)] = TextToNumber(text.substr(start, end - start));
    ++k;
    if (blank == std::string_view::npos) break;
    start = blank + 1;
  }
  return StoreTextResult::Ok;
}

StoreTextResult Session::StoreTelemetryText() {
  std::replace(PayloadText.begin(), PayloadText.end(), '\t', ' ');
  PayloadLog.push_back(PayloadText);
  return ReadTelemetryValues(PayloadText, CurrentRecord().Values);
}

StoreFrameResult Session::StoreFrame(std::string_view timeStamp, std::string_view payloadText) {
  if (StoreFull()) return StoreFrameResult::StoreFull;
  ++FrameCount;
  CurrentRecord().TimeStamp.assign(timeStamp);
  PayloadText.assign(payloadText);
  return StoreTelemetryText() == StoreTextResult::Ok ? StoreFrameResult::Stored
                                                     : StoreFrameResult::StoredTooManyTokens;
}

}  // namespace qz7rv
