#pragma once

// What the frame view shows, below any widget: the window renders it, the
// exports write their headers and rows from it, and a batch run uses it with
// no window at all.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "model/telemetry.h"

namespace qz7rv {

// What the view shows of its 13 channels, as UTF-8 texts: the selector
// captions and units (detumble captions while the frame shown last is in
// detumble mode), the value-field texts, and whether detumble mode holds.
struct ShownChannels {
  std::array<std::string, kChannelCount> Captions;
  std::array<std::string, kChannelCount> Units;
  std::array<std::string, kChannelCount> FieldTexts;
  bool DetumbleMode = false;
};

// The view of one session: which record is on screen and what that shows.
// Only frames of the current load are shown: a position beyond FrameCount
// shows no frame (empty fields and time stamp, the nominal captions).
// Captions, units and the time stamp follow the frame shown last and stay
// when the value fields are emptied.
class FrameView {
 public:
  // Numbers are written with decimalSeparator (UTF-8), as the user's locale
  // gives it.
  explicit FrameView(const Session& session, std::string decimalSeparator = ".");

  // Shows record `position` (1..kMaxFrames; others change nothing and give
  // false): the value-field texts, the ADCS mode as "DETUMB" or "NOMINAL",
  // the captions and units of channels 7 to 9 for that mode, the time stamp.
  // A position that the current load has not reached (above FrameCount)
  // shows no frame, as ShowNoFrame does.
  bool ShowFrame(int position);
  // The view of no frame: value fields and time stamp empty, the nominal
  // captions and units, not in detumble mode; position() becomes 0.
  void ShowNoFrame();
  // The separator for the frames shown from now on (the locale may change).
  void SetDecimalSeparator(std::string separator) { separator_ = std::move(separator); }
  // Empties the 13 value fields; everything else stays.
  void ClearFields();

  const ShownChannels& shown() const { return shown_; }
  bool detumbleMode() const { return shown_.DetumbleMode; }
  int position() const { return position_; }  // 0 while no frame is shown
  const std::string& caption(int channel) const { return shown_.Captions[Index(channel)]; }
  const std::string& unit(int channel) const { return shown_.Units[Index(channel)]; }
  const std::string& fieldText(int channel) const { return shown_.FieldTexts[Index(channel)]; }
  // The texts the value field may show, whole first, then shorter forms
  // that still read as the same value (NumberTextForms); none when empty.
  // Made when asked for: only a value too long for its field needs them.
  std::vector<std::string> FieldTextForms(int channel) const;
  // The time stamp of the frame shown last, as UTF-8 text.
  const std::string& timeStamp() const { return timeStamp_; }

  // "#position / FrameCount".
  std::string CounterText(int position) const;
  // The counter's texts, whole first: "#position / FrameCount", "#position/FrameCount".
  std::vector<std::string> CounterTextForms(int position) const;
  // The chart frame's caption for a channel: "caption (unit)", or the caption
  // alone when the channel has no unit.
  std::string ChartTitle(int channel) const;

 private:
  static std::size_t Index(int channel) { return static_cast<std::size_t>(channel); }

  const Session& session_;
  std::string separator_;
  ShownChannels shown_;
  std::array<double, kChannelCount> values_{};  // of the frame shown
  std::string shownSeparator_;                   // the separator its texts were written with
  std::string timeStamp_;
  int position_ = 0;
};

}  // namespace qz7rv
