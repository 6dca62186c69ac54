/*
 * Holds the fixed channel captions and stores frames in the Session. StoreFrame raises the count
 * and sets the record's time stamp. StoreTelemetryText then turns tabs into blanks, logs the text
 * and reads its values into the same record.
 */
#include "model/telemetry.h"

#include <algorithm>
#include <cstring>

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
  // In detumble mode a row switches only if it has a DetumbleCaption: channel 7 shows "Deriv. Mag
  // X" instead of "Sun Vector X", while channel 0 stays "Mode".
  return detumbleMode && !row.DetumbleCaption.empty() ? row.DetumbleCaption : row.Caption;
}

std::string_view ChannelUnit(int channel, bool detumbleMode) {
  const ChannelInfo& row = ChannelTable()[static_cast<std::size_t>(channel)];
  // The choice tests DetumbleCaption, not DetumbleUnit, so a channel's unit always switches
  // together with its caption.
  return detumbleMode && !row.DetumbleCaption.empty() ? row.DetumbleUnit : row.Unit;
}

StoreTextResult ReadTelemetryValues(std::string_view text, std::array<double, kChannelCount>& values) {
  // Every single blank cuts: tokens are never merged nor trimmed.
  const std::size_t tokens = ReadBlankSeparatedNumbers(text, values.data(), values.size());
  if (tokens > values.size()) return StoreTextResult::TooManyTokens;
  // Reached only with at most 13 tokens. For "1 2" two tokens are read, and values 2 to 12 become
  // 0 instead of keeping what the record held before.
  std::fill(values.begin() + static_cast<std::ptrdiff_t>(tokens), values.end(), 0.0);
  return StoreTextResult::Ok;
}

StoreTextResult Session::StoreTelemetryText() {
  if (std::memchr(payloadText_.data(), '\t', payloadText_.size()) != nullptr) {
    std::replace(payloadText_.begin(), payloadText_.end(), '\t', ' ');
  }
  // The log holds the texts of the records stored now, in order: a new
  // load starts it anew, so reloading a file leaves no text behind.
  payloadLog_.resize(std::min(payloadLog_.size(), static_cast<std::size_t>(std::max(frameCount_ - 1, 0))));
  payloadLog_.push_back(payloadText_);
  return ReadTelemetryValues(payloadText_, CurrentRecord().Values);
}

StoreFrameResult Session::StoreFrame(std::string_view timeStamp, std::string_view payloadText) {
  // This check comes before the increment, so frameCount_ never exceeds kMaxFrames and
  // CurrentRecord, which counts from 1, stays inside the store.
  if (StoreFull()) return StoreFrameResult::StoreFull;
  ++frameCount_;
  CurrentRecord().TimeStamp.assign(timeStamp);
  payloadText_.assign(payloadText);
  return StoreTelemetryText() == StoreTextResult::Ok ? StoreFrameResult::Stored
                                                     : StoreFrameResult::StoredTooManyTokens;
}

}  // namespace qz7rv
