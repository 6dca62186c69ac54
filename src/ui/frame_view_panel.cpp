#include "ui/frame_view_panel.h"

#include <QButtonGroup>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStringList>

#include <algorithm>
#include <string>
#include <vector>

#include "ui/fitted_text.h"
#include "ui/fixed_palette.h"

namespace qz7rv {

namespace {

const QColor kWindowGrey(240, 240, 240);
const QColor kChosenField(255, 255, 192);
const QColor kOtherField(255, 255, 255);
const QColor kCounterText(0, 0, 0);

QFont ArialFont(double points) {
  QFont f;
  f.setFamilies({"Arial", "Liberation Sans"});
  f.setStyleHint(QFont::SansSerif);
  f.setPointSizeF(points);
  return f;
}

QString FromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QStringList FromUtf8(const std::vector<std::string>& texts) {
  QStringList list;
  list.reserve(static_cast<qsizetype>(texts.size()));
  for (const std::string& text : texts) list << FromUtf8(text);
  return list;
}

// The frame scroller: Left and Right step one frame, Home and End go to the
// first and the last, PageUp and PageDown step kScrollerPageFrames. The page
// step itself stays one frame, so a click in the track moves one frame and
// the thumb keeps its size.
class FrameScroller : public QScrollBar {
 public:
  explicit FrameScroller(QWidget* parent) : QScrollBar(Qt::Horizontal, parent) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    // (A scroll bar's own Left and Right run backwards: its controls are
    // inverted for the wheel's sake.)
    int step = 0;
    if ((event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      switch (event->key()) {
        case Qt::Key_Right:
          step = 1;
          break;
        case Qt::Key_Left:
          step = -1;
          break;
        case Qt::Key_PageDown:
          step = FrameViewPanel::kScrollerPageFrames;
          break;
        case Qt::Key_PageUp:
          step = -FrameViewPanel::kScrollerPageFrames;
          break;
        default:
          break;
      }
    }
    if (step == 0) {
      QScrollBar::keyPressEvent(event);  // Home and End
      return;
    }
    setValue(std::clamp(value() + step, minimum(), maximum()));
    event->accept();
  }

  // The style draws no focus on a scroll bar; a thin frame in the highlight
  // colour shows where the keys go.
  void paintEvent(QPaintEvent* event) override {
    QScrollBar::paintEvent(event);
    if (!hasFocus()) return;
    QPainter painter(this);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
  }
};

}  // namespace

FrameViewPanel::FrameViewPanel(Session& session, QWidget* client, const QFont& timeFont, QObject* parent)
    : QObject(parent), session_(session), view_(session, QLocale().decimalPoint().toStdString()), client_(client) {
  channelGroup_ = new QButtonGroup(this);
  channelGroup_->setExclusive(true);
  for (int i = 0; i < kChannelCount; ++i) {
    int column = 0;
    int row = i;
    if (i >= 10) {
      column = 2;
      row = i - 10;
    } else if (i >= 5) {
      column = 1;
      row = i - 5;
    }
    const int x0 = 8 + 224 * column;  // 8, 232, 456
    const int y = 40 + 16 * row;

    auto* option = new QRadioButton(QString::fromUtf8(ChannelTable()[static_cast<std::size_t>(i)].Caption.data(),
                                                      static_cast<qsizetype>(ChannelTable()[static_cast<std::size_t>(i)].Caption.size())),
                                    client);
    option->setObjectName(QString("Option1_%1").arg(i));
    option->setGeometry(x0, y, 121, 17);
    option->setToolTip("Chart this channel over all frames");
    option->setAutoExclusive(false);
    option->installEventFilter(this);  // arrow keys choose the channel; a click leaves the keys on the frames
    channelGroup_->addButton(option, i);
    channelSelectors_[static_cast<std::size_t>(i)] = option;

    auto* field = new QLineEdit(client);
    field->setObjectName(QString("Text1_%1").arg(i));
    field->setReadOnly(true);
    field->setFocusPolicy(Qt::NoFocus);  // shows, selects and copies with the mouse; no stop for Tab
    field->setGeometry(x0 + 128, y, i >= 10 ? 81 : 49, 19);
    field->setTextMargins(0, 0, 0, 0);
    SetPaletteColour(field, QPalette::Base, kWindowGrey);
    if (i == kAdcsModeChannel) field->setFont(ArialFont(6.75));
    field->setAccessibleName(option->text() + " value");
    valueFields_[static_cast<std::size_t>(i)] = field;

    if (i < kUnitLabels) {
      const std::string_view unit = ChannelTable()[static_cast<std::size_t>(i)].Unit;
      auto* label = new QLabel(QString::fromUtf8(unit.data(), static_cast<qsizetype>(unit.size())), client);
      label->setObjectName(QString("Label2_%1").arg(i));
      label->setGeometry(x0 + 184, y, 25, 17);
      label->setAccessibleName(option->text() + " unit");
      unitLabels_[static_cast<std::size_t>(i)] = label;
    }
  }
  connect(channelGroup_, &QButtonGroup::idClicked, this, &FrameViewPanel::channelSelected);

  timeLabel_ = new QLabel(client);
  timeLabel_->setObjectName("Label5");
  timeLabel_->setGeometry(472, 104, 209, 17);
  timeLabel_->setFont(timeFont);
  timeLabel_->setAccessibleName("Time stamp");
  timeLabel_->setToolTip("Time stamp of the frame on screen");

  frameCounter_ = new QLineEdit(client);
  frameCounter_->setObjectName("Text2");
  frameCounter_->setReadOnly(true);
  frameCounter_->setFocusPolicy(Qt::NoFocus);
  frameCounter_->setFrame(false);
  frameCounter_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  frameCounter_->setGeometry(544, 448, 65, 19);
  frameCounter_->setAccessibleName("Frame number");
  SetPaletteColour(frameCounter_, QPalette::Base, kWindowGrey);
  SetPaletteColour(frameCounter_, QPalette::Text, kCounterText);

  frameScroller_ = new FrameScroller(client);
  frameScroller_->setObjectName("HScroll1");
  frameScroller_->setFocusPolicy(Qt::StrongFocus);
  frameScroller_->setGeometry(616, 448, 89, 25);
  frameScroller_->setAccessibleName("Frame");
  frameScroller_->setToolTip("Frame on screen: arrow keys, Page Up/Down, Home, End");
  // With nothing stored the only position is 1, so no other can reach ShowFrame.
  frameScroller_->setRange(1, 1);
  frameScroller_->setValue(1);
  frameScroller_->setSingleStep(1);
  frameScroller_->setPageStep(1);
  frameScroller_->setTracking(false);  // completed moves only: a dragged thumb counts on release
  connect(frameScroller_, &QScrollBar::valueChanged, this, &FrameViewPanel::ShowScrolledFrame);

  SetSelectorTabStop(0);
}

void FrameViewPanel::SetSelectorTabStop(int channel) {
  // Tab reaches the chosen selector only; a click takes no selector's focus.
  for (int i = 0; i < kChannelCount; ++i) {
    channelSelectors_[static_cast<std::size_t>(i)]->setFocusPolicy(i == channel ? Qt::TabFocus : Qt::NoFocus);
  }
}

bool FrameViewPanel::eventFilter(QObject* watched, QEvent* event) {
  auto* selector = qobject_cast<QRadioButton*>(watched);
  const int channel = selector != nullptr ? channelGroup_->id(selector) : -1;
  if (channel < 0) return QObject::eventFilter(watched, event);
  if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
    // A click on a selector gives the keys back to the frames, even when
    // Tab had taken them elsewhere before.
    frameScroller_->setFocus(Qt::MouseFocusReason);
    return QObject::eventFilter(watched, event);
  }
  if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
  const auto* key = static_cast<QKeyEvent*>(event);
  if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return QObject::eventFilter(watched, event);
  int step = 0;
  switch (key->key()) {
    case Qt::Key_Down:
    case Qt::Key_Right:
      step = 1;
      break;
    case Qt::Key_Up:
    case Qt::Key_Left:
      step = -1;
      break;
    default:
      return QObject::eventFilter(watched, event);
  }
  // As in a group of radio buttons: the next selector in channel order (round
  // the ends) takes the focus and is chosen, as a click would choose it.
  QRadioButton* next = channelSelectors_[static_cast<std::size_t>((channel + step + kChannelCount) % kChannelCount)];
  next->setFocus(Qt::TabFocusReason);
  next->click();
  return true;
}

QFont FrameViewPanel::ValueFieldFont(int channel) const {
  return channel == kAdcsModeChannel ? ArialFont(6.75) : client_->font();
}

void FrameViewPanel::RenderShownFrame() {
  for (int i = 0; i < kChannelCount; ++i) {
    const std::size_t c = static_cast<std::size_t>(i);
    // Long numbers are shown with fewer digits, never squeezed nor cut; whole in the tooltip.
    SetFittedText(valueFields_[c], ValueFieldFont(i), FromUtf8(view_.fieldText(i)),
                  [this, i] { return FromUtf8(view_.FieldTextForms(i)); });
    const QString caption = FromUtf8(view_.caption(i));
    if (channelSelectors_[c]->text() != caption) {
      channelSelectors_[c]->setText(caption);
      valueFields_[c]->setAccessibleName(caption + " value");
      if (i < kUnitLabels) unitLabels_[c]->setAccessibleName(caption + " unit");
    }
    if (i < kUnitLabels) {
      const QString unit = FromUtf8(view_.unit(i));
      if (unitLabels_[c]->text() != unit) unitLabels_[c]->setText(unit);
    }
  }
  timeLabel_->setText(FromUtf8(view_.timeStamp()));
  emit frameRendered();
}

void FrameViewPanel::ShowFrame(int position) {
  view_.SetDecimalSeparator(QLocale().decimalPoint().toStdString());
  if (view_.ShowFrame(position)) RenderShownFrame();
}

void FrameViewPanel::ShowNoFrame() {
  view_.ShowNoFrame();
  RenderShownFrame();
}

void FrameViewPanel::ClearValueFields() {
  view_.ClearFields();
  for (QLineEdit* field : valueFields_) {
    field->clear();
    SetToolTipNow(field, QString());
  }
}

void FrameViewPanel::ShowScrolledFrame() {
  const int p = frameScroller_->value();
  ShowFrameCounter(p);
  ShowFrame(p);
  emit currentFrameChanged(p);
}

void FrameViewPanel::ShowFrameCounter(int position) {
  SetFittedText(frameCounter_, client_->font(), FromUtf8(view_.CounterText(position)),
                [this, position] { return FromUtf8(view_.CounterTextForms(position)); }, Narrowing::Slightly);
}

void FrameViewPanel::FitScrollerToStore() {
  ShowFrameCounter(frameScroller_->value());
  // The position follows a lowered maximum; the caller's next move shows it once.
  const QSignalBlocker block(frameScroller_);
  frameScroller_->setMaximum(std::clamp(session_.FrameCount(), 1, kMaxFrames));
}

void FrameViewPanel::ShowEmptyStore() {
  ShowNoFrame();
  {
    const QSignalBlocker block(frameScroller_);
    frameScroller_->setRange(1, std::clamp(session_.FrameCount(), 1, kMaxFrames));
    frameScroller_->setValue(1);
  }
  ShowFrameCounter(frameScroller_->value());
}

bool FrameViewPanel::FollowLiveStore() {
  const int count = std::clamp(session_.FrameCount(), 0, kMaxFrames);
  // The newest frame was on screen (or none was stored yet): show the new one.
  const bool follow = frameScroller_->value() >= count - 1;
  {
    const QSignalBlocker block(frameScroller_);
    frameScroller_->setMaximum(std::max(count, 1));
    if (follow) frameScroller_->setValue(std::max(count, 1));
  }
  ShowFrameCounter(frameScroller_->value());
  return follow;
}

void FrameViewPanel::SetFieldColour(int channel, const QColor& colour) {
  QLineEdit* field = valueFields_[static_cast<std::size_t>(channel)];
  if (field->palette().color(QPalette::Base) != colour) SetPaletteColour(field, QPalette::Base, colour);
}

void FrameViewPanel::MarkChosenChannel(int channel) {
  if (channel < 0 || channel >= kChannelCount) return;
  // Every other selector is cleared; an exclusive group would refuse that.
  channelGroup_->setExclusive(false);
  for (int i = 0; i < kChannelCount; ++i) {
    if (i == channel) continue;
    SetFieldColour(i, kOtherField);
    channelSelectors_[static_cast<std::size_t>(i)]->setChecked(false);
  }
  channelGroup_->setExclusive(true);
  SetSelectorTabStop(channel);
  SetFieldColour(channel, kChosenField);
}

void FrameViewPanel::CheckSelector(int channel) {
  if (channel < 0 || channel >= kChannelCount) return;
  channelSelectors_[static_cast<std::size_t>(channel)]->setChecked(true);
}

}  // namespace qz7rv
