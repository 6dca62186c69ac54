#include "ui/main_window.h"

#include <QAction>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files/station_places.h"
#include "model/ansi_text.h"
#include "model/number_rules.h"
#include "ui/fitted_text.h"
#include "ui/fixed_palette.h"
#include "ui/chart_panel.h"
#include "ui/info_dialog.h"
#include "ui/standard_places.h"
#include "ui/status_line_panel.h"
#include "ui/telemetry_chart.h"

namespace qz7rv {

namespace {

const QColor kWindowGrey(240, 240, 240);
const QColor kLampGrey(192, 192, 192);
const QColor kChosenField(255, 255, 192);
const QColor kOtherField(255, 255, 255);
const QColor kCounterText(0, 0, 0);

// The window's sans: MS Sans Serif where it exists, else the closest metric
// match (Arial, or Liberation Sans, which shares Arial's metrics).
QFont WindowSans(double points, bool bold = false) {
  QFont f;
  f.setFamilies({"MS Sans Serif", "Microsoft Sans Serif", "Arial", "Liberation Sans"});
  f.setStyleHint(QFont::SansSerif);
  f.setPointSizeF(points);
  f.setBold(bold);
  return f;
}

QFont ArialFont(double points) {
  QFont f;
  f.setFamilies({"Arial", "Liberation Sans"});
  f.setStyleHint(QFont::SansSerif);
  f.setPointSizeF(points);
  return f;
}

void SetColour(QWidget* w, QPalette::ColorRole role, const QColor& c) {
  QPalette p = w->palette();
  p.setColor(role, c);
  w->setPalette(p);
}

QString ToScreen(const std::string& bytes) { return QString::fromStdString(AnsiToUtf8(bytes)); }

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
          step = MainWindow::kScrollerPageFrames;
          break;
        case Qt::Key_PageUp:
          step = -MainWindow::kScrollerPageFrames;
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

// The program's directory as a place for conf.ini: itself in a build tree,
// empty for an installed program (ProgramDirectoryForConfig).
QString ConfigPlaceOfProgram(const QString& programDirectory) {
  return QFile::decodeName(ProgramDirectoryForConfig(QFile::encodeName(programDirectory).toStdString()).c_str());
}

}  // namespace

MainWindow::MainWindow(Session& session, const QString& programDirectory, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                              Qt::WindowCloseButtonHint),
      session_(session),
      view_(session, QLocale().decimalPoint().toStdString()),
      programDirectory_(programDirectory.isEmpty() ? QCoreApplication::applicationDirPath() : programDirectory),
      configProgramDirectory_(programDirectory.isEmpty() ? ConfigPlaceOfProgram(programDirectory_) : programDirectory),
      exitHandler_([] {
        std::fflush(nullptr);
        std::_Exit(0);
      }) {
  setObjectName("MainWindow");
  setWindowTitle("QZ7RV Telemetry Decoder (Velmar)");
  setWindowIcon(ProgramIcon());
  setFont(WindowSans(8.25));
  // The layout's fixed light backgrounds carry fixed dark text, in every desktop theme.
  setPalette(FixedLightPalette());

  BuildMenus();
  BuildWidgets();
  AttachStation();
  AttachExports();

  // Load: the image directory's default, then conf.ini over it.
  session_.SetImageDirectory(DefaultImageDirectory(programDirectory_));
  LoadConfig();

  setFixedSize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());
  if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
  station_->statePollTimer()->start();  // the state poll runs from start-up on
}

MainWindow::~MainWindow() {
  // The socket and live reception say their last words while the station
  // goes, before the window's widgets do.
  delete station_;
  station_ = nullptr;
  delete info_;
}

void MainWindow::BuildMenus() {
  QMenuBar* bar = menuBar();
  bar->setObjectName("MenuBar");

  // Alt and the underlined letter open a menu; the commands used most have shortcuts.
  fileMenu_ = bar->addMenu("&File");
  fileMenu_->setObjectName("MnuFile");
  openKissAction_ = fileMenu_->addAction("Open KISS File");
  openKissAction_->setObjectName("MenuFileOpen");
  openKissAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  openServerLogAction_ = fileMenu_->addAction("Open Serverlog File");
  openServerLogAction_->setObjectName("MnuOpenServerLog");
  openServerLogAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
  exitAction_ = fileMenu_->addAction("Exit");
  exitAction_->setObjectName("MenuFileExit");
  exitAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

  tlmFileMenu_ = bar->addMenu("&TLM File");
  tlmFileMenu_->setObjectName("MnuSettings");
  writeCsvAction_ = tlmFileMenu_->addAction("Write CSV File");
  writeCsvAction_->setObjectName("WriteCSVFile");
  writeTlmAction_ = tlmFileMenu_->addAction("Write TLM File");
  writeTlmAction_->setObjectName("WriteTLMFile");

  infoAction_ = bar->addAction("&Info");  // the menu-bar entry itself is the command
  infoAction_->setObjectName("MnuInfo");
  infoAction_->setShortcut(QKeySequence(Qt::Key_F1));

  // The menus look as the menu bar does (a popup does not take the window's colours by itself).
  for (QMenu* menu : {fileMenu_, tlmFileMenu_}) menu->setPalette(FixedLightPalette());

  connect(exitAction_, &QAction::triggered, this, [this] { exitHandler_(); });
  connect(infoAction_, &QAction::triggered, this, &MainWindow::ShowInfoWindow);
}

void MainWindow::BuildWidgets() {
  client_ = new QWidget(this);
  client_->setObjectName("ClientArea");
  client_->setFixedSize(kClientWidth, kClientHeight);
  client_->setAutoFillBackground(true);
  setCentralWidget(client_);

  station_ = new StationPanel(session_, client_, this);
  KeepKeysOnFramesWhenClicked(station_->tcpBox());

  separatorLine_ = new QWidget(client_);
  separatorLine_->setObjectName("Line1");
  separatorLine_->setGeometry(8, 32, 697, 1);
  separatorLine_->setAutoFillBackground(true);
  SetColour(separatorLine_, QPalette::Window, kLampGrey);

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
                                    client_);
    option->setObjectName(QString("Option1_%1").arg(i));
    option->setGeometry(x0, y, 121, 17);
    option->setToolTip("Chart this channel over all frames");
    option->setAutoExclusive(false);
    option->installEventFilter(this);  // arrow keys choose the channel; a click leaves the keys on the frames
    channelGroup_->addButton(option, i);
    channelSelectors_[static_cast<std::size_t>(i)] = option;

    auto* field = new QLineEdit(client_);
    field->setObjectName(QString("Text1_%1").arg(i));
    field->setReadOnly(true);
    field->setFocusPolicy(Qt::NoFocus);  // shows, selects and copies with the mouse; no stop for Tab
    field->setGeometry(x0 + 128, y, i >= 10 ? 81 : 49, 19);
    field->setTextMargins(0, 0, 0, 0);
    SetColour(field, QPalette::Base, kWindowGrey);
    if (i == kAdcsModeChannel) field->setFont(ArialFont(6.75));
    field->setAccessibleName(option->text() + " value");
    valueFields_[static_cast<std::size_t>(i)] = field;

    if (i < kUnitLabels) {
      const std::string_view unit = ChannelTable()[static_cast<std::size_t>(i)].Unit;
      auto* label = new QLabel(QString::fromUtf8(unit.data(), static_cast<qsizetype>(unit.size())), client_);
      label->setObjectName(QString("Label2_%1").arg(i));
      label->setGeometry(x0 + 184, y, 25, 17);
      label->setAccessibleName(option->text() + " unit");
      unitLabels_[static_cast<std::size_t>(i)] = label;
    }
  }
  connect(channelGroup_, &QButtonGroup::idClicked, this, &MainWindow::OnChannelChosen);

  timeLabel_ = new QLabel(client_);
  timeLabel_->setObjectName("Label5");
  timeLabel_->setGeometry(472, 104, 209, 17);
  timeLabel_->setFont(WindowSans(8.25, true));
  timeLabel_->setAccessibleName("Time stamp");
  timeLabel_->setToolTip("Time stamp of the frame on screen");

  charts_ = new ChartPanel(client_, WindowSans(9.75, true), WindowSans(8.25), this);
  // The keys stay with the frames after a click on the chart (see eventFilter).
  charts_->chart()->installEventFilter(this);
  KeepKeysOnFramesWhenClicked(charts_->barsBox());

  screenshotButton_ = new QPushButton("S", client_);
  screenshotButton_->setObjectName("Command1");
  screenshotButton_->setGeometry(8, 448, 33, 21);
  screenshotButton_->setToolTip("Screenshot of the window as BMP and PNG");
  screenshotButton_->setAccessibleName("Screenshot");
  KeepKeysOnFramesWhenClicked(screenshotButton_);

  status_ = new StatusLinePanel(client_, this);

  frameCounter_ = new QLineEdit(client_);
  frameCounter_->setObjectName("Text2");
  frameCounter_->setReadOnly(true);
  frameCounter_->setFocusPolicy(Qt::NoFocus);
  frameCounter_->setFrame(false);
  frameCounter_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  frameCounter_->setGeometry(544, 448, 65, 19);
  frameCounter_->setAccessibleName("Frame number");
  SetColour(frameCounter_, QPalette::Base, kWindowGrey);
  SetColour(frameCounter_, QPalette::Text, kCounterText);

  frameScroller_ = new FrameScroller(client_);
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
  connect(frameScroller_, &QScrollBar::valueChanged, this, &MainWindow::ShowScrolledFrame);

  // A click on a row shows that frame.
  connect(charts_->chart(), &TelemetryChart::rowClicked, frameScroller_, &QScrollBar::setValue);

  SetTabOrder();
  frameScroller_->setFocus();  // the keys move through the frames from the start
}

void MainWindow::SetTabOrder() {
  // TCP client box, the channel selectors, "B", "S", the scroller; the
  // read-only fields, the status line and the counter take no focus.
  QWidget* previous = station_->tcpBox();
  for (QRadioButton* selector : channelSelectors_) {
    setTabOrder(previous, selector);
    previous = selector;
  }
  setTabOrder(previous, charts_->barsBox());
  setTabOrder(charts_->barsBox(), screenshotButton_);
  setTabOrder(screenshotButton_, frameScroller_);
  SetSelectorTabStop(0);
}

void MainWindow::SetSelectorTabStop(int channel) {
  // Tab reaches the chosen selector only; a click takes no selector's focus.
  for (int i = 0; i < kChannelCount; ++i) {
    channelSelectors_[static_cast<std::size_t>(i)]->setFocusPolicy(i == channel ? Qt::TabFocus : Qt::NoFocus);
  }
}

void MainWindow::KeepKeysOnFramesWhenClicked(QWidget* control) {
  // Tab still reaches the control; the mouse leaves the keys on the frames.
  control->setFocusPolicy(Qt::TabFocus);
  control->installEventFilter(this);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
    // A click on a control or the chart gives the keys back to the frames,
    // even when Tab had taken them elsewhere before.
    if (watched->isWidgetType() && static_cast<QWidget*>(watched)->focusPolicy() != Qt::StrongFocus) {
      frameScroller_->setFocus(Qt::MouseFocusReason);
    }
    return QMainWindow::eventFilter(watched, event);
  }
  if (event->type() != QEvent::KeyPress) return QMainWindow::eventFilter(watched, event);
  const auto* key = static_cast<QKeyEvent*>(event);
  auto* selector = qobject_cast<QRadioButton*>(watched);
  const int channel = selector != nullptr ? channelGroup_->id(selector) : -1;
  if (channel < 0 || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
    return QMainWindow::eventFilter(watched, event);
  }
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
      return QMainWindow::eventFilter(watched, event);
  }
  // As in a group of radio buttons: the next selector in channel order (round
  // the ends) takes the focus and is chosen, as a click would choose it.
  QRadioButton* next = channelSelectors_[static_cast<std::size_t>((channel + step + kChannelCount) % kChannelCount)];
  next->setFocus(Qt::TabFocusReason);
  next->click();
  return true;
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // The Info window does not keep the program running on its own.
  if (info_ != nullptr) info_->close();
  QMainWindow::closeEvent(event);
}

// ---- frame view ----

namespace {

QString FromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QStringList FromUtf8(const std::vector<std::string>& texts) {
  QStringList list;
  list.reserve(static_cast<qsizetype>(texts.size()));
  for (const std::string& text : texts) list << FromUtf8(text);
  return list;
}

}  // namespace

QFont MainWindow::ValueFieldFont(int channel) const {
  return channel == kAdcsModeChannel ? ArialFont(6.75) : font();
}

void MainWindow::RenderShownFrame() {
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
  // The chart's caption names the charted channel as its selector does now
  // (channels 7 to 9 change their names with the frame on screen).
  if (charts_->chart()->channel() >= 0) {
    charts_->SetTitle(FromUtf8(view_.ChartTitle(charts_->chart()->channel())));
  }
}

void MainWindow::ShowFrame(int position) {
  view_.SetDecimalSeparator(QLocale().decimalPoint().toStdString());
  if (view_.ShowFrame(position)) RenderShownFrame();
}

void MainWindow::ShowNoFrame() {
  view_.ShowNoFrame();
  RenderShownFrame();
}

void MainWindow::ShowScrolledFrame() {
  const int p = frameScroller_->value();
  ShowFrameCounter(p);
  ShowFrame(p);
  charts_->chart()->setMarkedRow(p);  // the chart's marker stands on the frame on screen
}

void MainWindow::ShowFrameCounter(int position) {
  SetFittedText(frameCounter_, font(), FromUtf8(view_.CounterText(position)),
                [this, position] { return FromUtf8(view_.CounterTextForms(position)); }, Narrowing::Slightly);
}

void MainWindow::RefreshAfterLoad() {
  const int p = frameScroller_->value();
  ShowFrameCounter(p);
  {
    // The position follows a lowered maximum; the Change below shows it once.
    const QSignalBlocker block(frameScroller_);
    frameScroller_->setMaximum(std::clamp(session_.FrameCount(), 1, kMaxFrames));
  }
  OnChannelChosen(kAdcsModeChannel);
  channelSelectors_[kAdcsModeChannel]->setChecked(true);
  ShowScrolledFrame();
}

void MainWindow::ClearValueFields() {
  view_.ClearFields();
  for (QLineEdit* field : valueFields_) {
    field->clear();
    SetToolTipNow(field, QString());
  }
}

// ---- channel selection and chart ----

void MainWindow::SetFieldColour(int channel, const QColor& colour) {
  QLineEdit* field = valueFields_[static_cast<std::size_t>(channel)];
  if (field->palette().color(QPalette::Base) != colour) SetColour(field, QPalette::Base, colour);
}

void MainWindow::OnChannelChosen(int index) {
  if (index < 0 || index >= kChannelCount) return;
  charts_->SetTitle(FromUtf8(view_.ChartTitle(index)));

  // Every other selector is cleared; an exclusive group would refuse that.
  channelGroup_->setExclusive(false);
  for (int i = 0; i < kChannelCount; ++i) {
    if (i == index) continue;
    SetFieldColour(i, kOtherField);
    channelSelectors_[static_cast<std::size_t>(i)]->setChecked(false);
  }
  channelGroup_->setExclusive(true);
  SetSelectorTabStop(index);
  SetFieldColour(index, kChosenField);
  PlotChannel(index);
}

void MainWindow::PlotChannel(int channel) {
  if (channel < 0 || channel >= kChannelCount) return;
  charts_->Plot(session_, channel);
}

// ---- status line ----

void MainWindow::SetStatus(const QString& text) { SetStatusLines(text.isEmpty() ? QStringList{} : QStringList{text}); }

void MainWindow::SetStatusLines(const QStringList& lines) { status_->SetTexts(lines); }

QString MainWindow::status() const { return status_->text(); }

QLineEdit* MainWindow::statusLine() const { return status_->line(); }

// ---- live reception ----

void MainWindow::AttachStation() {
  connect(station_, &StationPanel::statusText, this, &MainWindow::SetStatus);
  connect(station_, &StationPanel::connectionStatus, this,
          [this](const QString& text) { connectionStatus_ = status_->SetTexts({text}); });
  connect(station_, &StationPanel::connectionStatusOver, this, [this] { status_->ClearTexts(connectionStatus_); });
  connect(station_, &StationPanel::standingChanged, status_, &StatusLinePanel::SetStanding);
  connect(station_, &StationPanel::stationStateChanged, status_, &StatusLinePanel::SetStationState);
  // The tooltip's station state is read anew whenever the line changes.
  connect(status_, &StatusLinePanel::changed, station_, &StationPanel::ShowStationState);
  connect(station_, &StationPanel::liveStarted, this, &MainWindow::EmptyView);
  connect(station_, &StationPanel::liveFrameStored, this, &MainWindow::RefreshAfterLiveFrame);
}

void MainWindow::EmptyView() {
  ShowNoFrame();
  {
    const QSignalBlocker block(frameScroller_);
    frameScroller_->setRange(1, std::clamp(session_.FrameCount(), 1, kMaxFrames));
    frameScroller_->setValue(1);
  }
  ShowFrameCounter(frameScroller_->value());
  if (charts_->chart()->channel() >= 0) PlotChannel(charts_->chart()->channel());
}

void MainWindow::RefreshAfterLiveFrame() {
  const int count = std::clamp(session_.FrameCount(), 0, kMaxFrames);
  // The newest frame was on screen (or none was stored yet): show the new one.
  const bool follow = frameScroller_->value() >= count - 1;
  {
    const QSignalBlocker block(frameScroller_);
    frameScroller_->setMaximum(std::max(count, 1));
    if (follow) frameScroller_->setValue(std::max(count, 1));
  }
  const int position = frameScroller_->value();
  ShowFrameCounter(position);

  // The marker stands on the frame on screen; following, it (and a
  // zoomed-in view) goes along with the newest frame.
  if (charts_->chart()->channel() < 0) {
    // Nothing chosen yet: as after a load.
    OnChannelChosen(kAdcsModeChannel);
    channelSelectors_[kAdcsModeChannel]->setChecked(true);
    charts_->chart()->setMarkedRow(position);
  } else {
    charts_->chart()->Append(session_, position);
  }
  if (follow) ShowFrame(position);
}

// ---- configuration ----

void MainWindow::LoadConfig() {
  const std::optional<std::string> path = FindProgramConfigFile(configProgramDirectory_);
  const ConfigSettings settings = path ? ReadConfigFile(*path) : ConfigSettings{};
  if (!settings.ImageDirectory) CreateImageDirectory(session_.ImageDirectory());
  ApplyConfig(settings);
  // What conf.ini holds that the program cannot use is said at once, not
  // later by a command that fails for it.
  // Each problem names the file it is in: of several conf.ini places, the
  // user sees which one was read.
  QStringList problems;
  std::vector<std::string> allProblems = settings.Problems;
  allProblems.insert(allProblems.end(), station_->sharingProblems().begin(), station_->sharingProblems().end());
  for (const std::string& problem : allProblems) {
    // Values come in conf.ini's one-byte text; a file's problem starts with its path.
    const bool aboutAValue = problem.starts_with(std::string(kConfigFileName) + ": ");
    problems << (aboutAValue ? QFile::decodeName(path->c_str()) + ToScreen(problem.substr(std::strlen(kConfigFileName)))
                             : QString::fromStdString(problem));
  }
  status_->SetStanding(StatusLinePanel::Standing::Config, problems);
}

void MainWindow::ApplyConfig(const ConfigSettings& settings) {
  if (settings.ImageDirectory) session_.SetImageDirectory(*settings.ImageDirectory);
  if (settings.ScreenshotButton) screenshotButton_->setVisible(*settings.ScreenshotButton);
  station_->ApplyConfig(settings);
}

// ---- Info ----

void MainWindow::ShowInfoWindow() {
  if (info_ == nullptr) {
    info_ = new InfoDialog();  // a window of its own, closed with the main window
    if (QScreen* s = screen()) info_->move(s->availableGeometry().center() - info_->rect().center());
  }
  info_->show();
  info_->raise();
  info_->activateWindow();
}

}  // namespace qz7rv
