#include "ui/main_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files/station_places.h"
#include "model/ansi_text.h"
#include "model/number_rules.h"
#include "ui/fixed_palette.h"
#include "ui/chart_panel.h"
#include "ui/info_dialog.h"
#include "ui/standard_places.h"
#include "ui/status_line_panel.h"
#include "ui/telemetry_chart.h"

namespace qz7rv {

namespace {

const QColor kLampGrey(192, 192, 192);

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

QString ToScreen(const std::string& bytes) { return QString::fromStdString(AnsiToUtf8(bytes)); }

QString FromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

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
  SetPaletteColour(separatorLine_, QPalette::Window, kLampGrey);

  frames_ = new FrameViewPanel(session_, client_, WindowSans(8.25, true), this);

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

  // A click on a row shows that frame.
  connect(charts_->chart(), &TelemetryChart::rowClicked, frames_->frameScroller(), &QScrollBar::setValue);
  AttachFrames();

  SetTabOrder();
  frames_->frameScroller()->setFocus();  // the keys move through the frames from the start
}

void MainWindow::SetTabOrder() {
  // TCP client box, the channel selectors, "B", "S", the scroller; the
  // read-only fields, the status line and the counter take no focus.
  QWidget* previous = station_->tcpBox();
  for (int channel = 0; channel < kChannelCount; ++channel) {
    setTabOrder(previous, frames_->channelSelector(channel));
    previous = frames_->channelSelector(channel);
  }
  setTabOrder(previous, charts_->barsBox());
  setTabOrder(charts_->barsBox(), screenshotButton_);
  setTabOrder(screenshotButton_, frames_->frameScroller());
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
      frames_->frameScroller()->setFocus(Qt::MouseFocusReason);
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // The Info window does not keep the program running on its own.
  if (info_ != nullptr) info_->close();
  QMainWindow::closeEvent(event);
}

// ---- frame view ----

void MainWindow::AttachFrames() {
  connect(frames_, &FrameViewPanel::channelSelected, this, &MainWindow::OnChannelChosen);
  // The chart's caption names the charted channel as its selector does now
  // (channels 7 to 9 change their names with the frame on screen).
  connect(frames_, &FrameViewPanel::frameRendered, this, [this] {
    if (charts_->chart()->channel() >= 0) {
      charts_->SetTitle(FromUtf8(frames_->view().ChartTitle(charts_->chart()->channel())));
    }
  });
  // The chart's marker stands on the frame on screen.
  connect(frames_, &FrameViewPanel::currentFrameChanged, charts_->chart(), &TelemetryChart::setMarkedRow);
}

void MainWindow::ShowFrame(int position) { frames_->ShowFrame(position); }

void MainWindow::ShowNoFrame() { frames_->ShowNoFrame(); }

void MainWindow::ShowScrolledFrame() { frames_->ShowScrolledFrame(); }

void MainWindow::RefreshAfterLoad() {
  frames_->FitScrollerToStore();
  OnChannelChosen(kAdcsModeChannel);
  frames_->CheckSelector(kAdcsModeChannel);
  frames_->ShowScrolledFrame();
}

void MainWindow::ClearValueFields() { frames_->ClearValueFields(); }

// ---- channel selection and chart ----

void MainWindow::OnChannelChosen(int index) {
  if (index < 0 || index >= kChannelCount) return;
  charts_->SetTitle(FromUtf8(frames_->view().ChartTitle(index)));
  frames_->MarkChosenChannel(index);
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
  frames_->ShowEmptyStore();
  if (charts_->chart()->channel() >= 0) PlotChannel(charts_->chart()->channel());
}

void MainWindow::RefreshAfterLiveFrame() {
  const bool follow = frames_->FollowLiveStore();
  const int position = frames_->frameScroller()->value();

  // The marker stands on the frame on screen; following, it (and a
  // zoomed-in view) goes along with the newest frame.
  if (charts_->chart()->channel() < 0) {
    // Nothing chosen yet: as after a load.
    OnChannelChosen(kAdcsModeChannel);
    frames_->CheckSelector(kAdcsModeChannel);
    charts_->chart()->setMarkedRow(position);
  } else {
    charts_->chart()->Append(session_, position);
  }
  if (follow) frames_->ShowFrame(position);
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
