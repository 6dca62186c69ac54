#pragma once

#include <QFont>
#include <QObject>
#include <QString>

#include <array>

#include "model/frame_view.h"
#include "model/telemetry.h"

class QButtonGroup;
class QColor;
class QLabel;
class QLineEdit;
class QRadioButton;
class QScrollBar;
class QWidget;

namespace qz7rv {

// The frame view: a selector, a value field and (channels 0 to 9) a unit per
// channel, the time label, the frame counter and the frame scroller. It
// renders the FrameView of the frame on screen and says through its signals
// which frame the user moved to and which channel the user chose; the chart
// is the window's business.
class FrameViewPanel : public QObject {
  Q_OBJECT
 public:
  // The widgets are made on `client`, where the window's layout puts them;
  // they take the client's font, the time label `timeFont`.
  FrameViewPanel(Session& session, QWidget* client, const QFont& timeFont, QObject* parent);

  // What the view shows now; the panel only renders it.
  const FrameView& view() const { return view_; }

  QRadioButton* channelSelector(int channel) const { return channelSelectors_[static_cast<std::size_t>(channel)]; }
  QLineEdit* valueField(int channel) const { return valueFields_[static_cast<std::size_t>(channel)]; }
  // Unit label of a channel; channels 10 to 12 have none (nullptr).
  QLabel* unitLabel(int channel) const { return channel < kUnitLabels ? unitLabels_[static_cast<std::size_t>(channel)] : nullptr; }
  QLabel* timeLabel() const { return timeLabel_; }
  QLineEdit* frameCounter() const { return frameCounter_; }
  QScrollBar* frameScroller() const { return frameScroller_; }

  // Shows record `position` (1..10000; others are ignored): value fields,
  // mode captions and units of channels 7 to 9, time label.
  void ShowFrame(int position);
  // Shows the view of no frame: value fields and time label empty, nominal captions and units.
  void ShowNoFrame();
  // Empties the 13 value fields.
  void ClearValueFields();
  // The scroller's position: the counter and the frame shown, then currentFrameChanged.
  void ShowScrolledFrame();
  // "#position / FrameCount" into the frame counter.
  void ShowFrameCounter(int position);

  // After frames have been stored: the counter of the position, and the
  // scroller's maximum set to the store's (the position lowered with it,
  // without a move of its own).
  void FitScrollerToStore();
  // The view of an empty store: no frame shown, the scroller back to 1 and its counter.
  void ShowEmptyStore();
  // After a frame received live: scroller and counter follow the store; the
  // position moves to the newest frame when the newest before was on
  // screen (or none was stored). Returns whether it moved there; the frame
  // itself is not shown yet.
  bool FollowLiveStore();

  // The chosen channel: its field highlighted, every other selector
  // cleared and its field plain; the chosen selector is the selectors' one Tab stop.
  void MarkChosenChannel(int channel);
  // Ticks the channel's selector as a click would, without choosing it again.
  void CheckSelector(int channel);

  // Frames that PageUp and PageDown move the scroller by.
  static constexpr int kScrollerPageFrames = 10;
  static constexpr int kUnitLabels = 10;

 signals:
  // The user chose a channel: a click on its selector or an arrow key among them.
  void channelSelected(int channel);
  // The frame on screen is now `position`, after a completed move of the scroller.
  void currentFrameChanged(int position);
  // The view was written into the widgets; captions may have changed with it.
  void frameRendered();

 protected:
  // Arrow keys in the channel selectors choose the next or previous channel;
  // a click on a selector leaves the keys on the frames.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SetSelectorTabStop(int channel);
  void SetFieldColour(int channel, const QColor& colour);
  // The font a value field shows its text in.
  QFont ValueFieldFont(int channel) const;
  // Writes the view's value fields, captions, units and time stamp into the widgets.
  void RenderShownFrame();

  Session& session_;
  FrameView view_;
  QWidget* client_ = nullptr;
  std::array<QRadioButton*, kChannelCount> channelSelectors_{};
  std::array<QLineEdit*, kChannelCount> valueFields_{};
  std::array<QLabel*, kUnitLabels> unitLabels_{};
  QButtonGroup* channelGroup_ = nullptr;
  QLabel* timeLabel_ = nullptr;
  QLineEdit* frameCounter_ = nullptr;
  QScrollBar* frameScroller_ = nullptr;
};

}  // namespace qz7rv
