/*
 * Turns the session's stored records into display texts. ShowFrame copies a record's values and
 * formats each channel with the current separator; for the ADCS mode channel it writes the mode
 * word and swaps the captions and units of channels 7 to 9. ShowNoFrame resets to the nominal
 * captions. FieldTextForms rebuilds shorter texts later from the kept values, and the counter
 * reads FrameCount when called.
 */
#include "model/frame_view.h"

#include "model/ansi_text.h"
#include "model/number_rules.h"

namespace qz7rv {

FrameView::FrameView(const Session& session, std::string decimalSeparator)
    : session_(session), separator_(std::move(decimalSeparator)) {
  // Fills every caption and unit, so they are set before the first frame is shown.
  ShowNoFrame();
}

bool FrameView::ShowFrame(int position) {
  if (position < 1 || position > kMaxFrames) return false;
  // A record beyond the current load holds an earlier load's frame, or none.
  if (position > session_.FrameCount()) {
    ShowNoFrame();
    return true;
  }
  position_ = position;
  const TelemetryFrame& rec = session_.Store().record(position);
  values_ = rec.Values;
  // FieldTextForms uses this saved separator, so its forms match the field texts even after
  // SetDecimalSeparator changes separator_.
  shownSeparator_ = separator_;
  for (int c = 0; c < kChannelCount; ++c) {
    const double v = rec.Values[Index(c)];
    if (c != kAdcsModeChannel) {
      shown_.FieldTexts[Index(c)] = FormatGeneralNumber(v, separator_);
      continue;
    }
    // ADCS mode 0 is detumbling: channels 7 to 9 then carry the derivative
    // of the magnetic field in place of the sun vector.
    const bool detumble = v == 0.0;
    shown_.FieldTexts[Index(c)] = detumble ? "DETUMB" : "NOMINAL";
    shown_.DetumbleMode = detumble;
    // Only channels 7 to 9 change with the mode; the other captions keep what ShowNoFrame gave
    // them.
    for (int d = 7; d <= 9; ++d) {
      shown_.Captions[Index(d)] = ChannelCaption(d, detumble);
      shown_.Units[Index(d)] = ChannelUnit(d, detumble);
    }
  }
  timeStamp_ = AnsiToUtf8(rec.TimeStamp);
  return true;
}

void FrameView::ShowNoFrame() {
  position_ = 0;
  ClearFields();
  for (int c = 0; c < kChannelCount; ++c) {
    shown_.Captions[Index(c)] = ChannelCaption(c, false);
    shown_.Units[Index(c)] = ChannelUnit(c, false);
  }
  shown_.DetumbleMode = false;
  timeStamp_.clear();
}

void FrameView::ClearFields() {
  for (std::string& text : shown_.FieldTexts) text.clear();
}

std::vector<std::string> FrameView::FieldTextForms(int channel) const {
  const std::string& text = fieldText(channel);
  if (text.empty()) return {};
  // The mode field holds a word, not a number, so it has no shorter forms.
  if (channel == kAdcsModeChannel) return {text};
  return NumberTextForms(values_[Index(channel)], shownSeparator_);
}

std::string FrameView::CounterText(int position) const {
  return "#" + std::to_string(position) + " / " + std::to_string(session_.FrameCount());
}

std::vector<std::string> FrameView::CounterTextForms(int position) const {
  return {CounterText(position), "#" + std::to_string(position) + "/" + std::to_string(session_.FrameCount())};
}

std::string FrameView::ChartTitle(int channel) const {
  if (channel < 0 || channel >= kChannelCount) return {};
  const std::string& u = unit(channel);
  return u.empty() ? caption(channel) : caption(channel) + " (" + u + ")";
}

}  // namespace qz7rv
