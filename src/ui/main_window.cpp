#include "ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "model/ansi_text.h"
#include "model/number_rules.h"
#include "ui/info_dialog.h"
#include "ui/lamp_shape.h"
#include "ui/standard_places.h"
#include "ui/telemetry_chart.h"

namespace qz7rv {

namespace {

const QColor kWindowGrey(240, 240, 240);
const QColor kTextGrey(128, 128, 128);
const QColor kLampGrey(192, 192, 192);
const QColor kChosenField(255, 255, 192);
const QColor kOtherField(255, 255, 255);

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

// Sets a line edit's text, narrowing the font (down to 60 %) when the text
// would not fit its width: "#10000 / 10000" is wider than the counter.
void SetFittedText(QLineEdit* edit, const QFont& base, const QString& text) {
  const QMargins m = edit->textMargins();
  const int available = edit->width() - m.left() - m.right() - 4;  // the edit's own 2-pixel margins
  const int needed = QFontMetrics(base).horizontalAdvance(text);
  QFont f = base;
  if (needed > available && needed > 0) f.setStretch(std::max(60, 100 * available / needed));
  if (edit->font() != f) edit->setFont(f);
  edit->setText(text);
}

QString ToScreen(const std::string& bytes) { return QString::fromStdString(AnsiToUtf8(bytes)); }

}  // namespace

MainWindow::MainWindow(Session& session, const QString& programDirectory, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                              Qt::WindowCloseButtonHint),
      session_(session),
      programDirectory_(programDirectory.isEmpty() ? QCoreApplication::applicationDirPath() : programDirectory),
      exitHandler_([] {
        std::fflush(nullptr);
        std::_Exit(0);
      }) {
  setObjectName("MainWindow");
  setWindowTitle("QZ7RV Telemetry Decoder (Velmar)");
  setWindowIcon(ProgramIcon());
  setFont(WindowSans(8.25));
  SetColour(this, QPalette::Window, kWindowGrey);

  BuildMenus();
  BuildWidgets();
  AttachTcpClient();
  AttachExports();

  // Load: the image directory's default, then conf.ini over it.
  session_.ImageDirectory = DefaultImageDirectory(programDirectory_);
  LoadConfig();

  setFixedSize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());
  if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
  timer1_.start();  // the state poll runs from start-up on
}

MainWindow::~MainWindow() { delete info_; }

void MainWindow::BuildMenus() {
  QMenuBar* bar = menuBar();
  bar->setObjectName("MenuBar");

  mnuFile_ = bar->addMenu("File");
  mnuFile_->setObjectName("MnuFile");
  menuFileOpen_ = mnuFile_->addAction("Open KISS File");
  menuFileOpen_->setObjectName("MenuFileOpen");
  mnuOpenServerLog_ = mnuFile_->addAction("Open Serverlog File");
  mnuOpenServerLog_->setObjectName("MnuOpenServerLog");
  menuFileExit_ = mnuFile_->addAction("Exit");
  menuFileExit_->setObjectName("MenuFileExit");

  mnuSettings_ = bar->addMenu("TLM File");
  mnuSettings_->setObjectName("MnuSettings");
  writeCSVFile_ = mnuSettings_->addAction("Write CSV File");
  writeCSVFile_->setObjectName("WriteCSVFile");
  writeTLMFile_ = mnuSettings_->addAction("Write TLM File");
  writeTLMFile_->setObjectName("WriteTLMFile");

  mnuInfo_ = bar->addAction("Info");  // the menu-bar entry itself is the command
  mnuInfo_->setObjectName("MnuInfo");

  connect(menuFileExit_, &QAction::triggered, this, [this] { exitHandler_(); });
  connect(mnuInfo_, &QAction::triggered, this, &MainWindow::MnuInfo_Click);
}

void MainWindow::BuildWidgets() {
  client_ = new QWidget(this);
  client_->setObjectName("ClientArea");
  client_->setFixedSize(kClientWidth, kClientHeight);
  client_->setAutoFillBackground(true);
  setCentralWidget(client_);

  check5_ = new QCheckBox("TCP client", client_);
  check5_->setObjectName("Check5");
  check5_->setGeometry(8, 8, 81, 17);

  shape2_ = new LampShape(client_);
  shape2_->setObjectName("Shape2");
  shape2_->setGeometry(96, 12, 17, 9);
  shape2_->setFillColor(kLampGrey);

  label4_ = new QLabel(client_);
  label4_->setObjectName("Label4");
  label4_->setGeometry(136, 8, 89, 17);
  SetColour(label4_, QPalette::WindowText, kTextGrey);

  label1_ = new QLabel(client_);
  label1_->setObjectName("Label1");
  label1_->setGeometry(232, 8, 161, 17);
  SetColour(label1_, QPalette::WindowText, kTextGrey);

  line1_ = new QWidget(client_);
  line1_->setObjectName("Line1");
  line1_->setGeometry(8, 32, 697, 1);
  line1_->setAutoFillBackground(true);
  SetColour(line1_, QPalette::Window, kLampGrey);

  optionGroup_ = new QButtonGroup(this);
  optionGroup_->setExclusive(true);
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
    option->setAutoExclusive(false);
    optionGroup_->addButton(option, i);
    option1_[static_cast<std::size_t>(i)] = option;

    auto* field = new QLineEdit(client_);
    field->setObjectName(QString("Text1_%1").arg(i));
    field->setReadOnly(true);
    field->setGeometry(x0 + 128, y, i >= 10 ? 81 : 49, 19);
    field->setTextMargins(0, 0, 0, 0);
    SetColour(field, QPalette::Base, kWindowGrey);
    if (i == kAdcsModeChannel) field->setFont(ArialFont(6.75));
    text1_[static_cast<std::size_t>(i)] = field;

    if (i < kUnitLabels) {
      const std::string_view unit = ChannelTable()[static_cast<std::size_t>(i)].Unit;
      auto* label = new QLabel(QString::fromUtf8(unit.data(), static_cast<qsizetype>(unit.size())), client_);
      label->setObjectName(QString("Label2_%1").arg(i));
      label->setGeometry(x0 + 184, y, 25, 17);
      label2_[static_cast<std::size_t>(i)] = label;
    }
  }
  connect(optionGroup_, &QButtonGroup::idClicked, this, &MainWindow::Option1_Click);

  label5_ = new QLabel(client_);
  label5_->setObjectName("Label5");
  label5_->setGeometry(472, 104, 209, 17);
  label5_->setFont(WindowSans(8.25, true));

  frame1_ = new QGroupBox(client_);
  frame1_->setObjectName("Frame1");
  frame1_->setGeometry(8, 128, 697, 313);
  frame1_->setFont(WindowSans(9.75, true));

  msChart1_ = new TelemetryChart(frame1_);
  msChart1_->setObjectName("MSChart1");
  msChart1_->setGeometry(8, 16, 681, 289);
  msChart1_->setChartFont(WindowSans(8.25));
  msChart1_->setToolTip("graphical value");

  check1_ = new QCheckBox("B", frame1_);
  check1_->setObjectName("Check1");
  check1_->setGeometry(656, 288, 25, 17);
  check1_->setFont(WindowSans(8.25));
  check1_->setChecked(true);
  check1_->setAutoFillBackground(true);
  check1_->setStyleSheet("QCheckBox { spacing: 2px; }");  // box and "B" within 25 pixels
  check1_->raise();
  // The switch covers the chart's lower right corner; the row labels stay above it.
  msChart1_->setBottomCornerClearance(msChart1_->geometry().bottom() - check1_->geometry().top() + 1);

  command1_ = new QPushButton("S", client_);
  command1_->setObjectName("Command1");
  command1_->setGeometry(8, 448, 33, 21);

  text4_ = new QLineEdit(client_);
  text4_->setObjectName("Text4");
  text4_->setReadOnly(true);
  text4_->setFrame(false);
  text4_->setGeometry(48, 448, 481, 19);
  SetColour(text4_, QPalette::Base, kWindowGrey);
  SetColour(text4_, QPalette::Text, kTextGrey);

  text2_ = new QLineEdit(client_);
  text2_->setObjectName("Text2");
  text2_->setReadOnly(true);
  text2_->setFrame(false);
  text2_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  text2_->setGeometry(544, 448, 65, 19);
  SetColour(text2_, QPalette::Base, kWindowGrey);
  SetColour(text2_, QPalette::Text, QApplication::palette("QMenu").color(QPalette::WindowText));

  hScroll1_ = new QScrollBar(Qt::Horizontal, client_);
  hScroll1_->setObjectName("HScroll1");
  hScroll1_->setGeometry(616, 448, 89, 25);
  // With nothing stored the only position is 1, so no other can reach ShowFrame.
  hScroll1_->setRange(1, 1);
  hScroll1_->setValue(1);
  hScroll1_->setSingleStep(1);
  hScroll1_->setPageStep(1);
  hScroll1_->setTracking(false);  // completed moves only: a dragged thumb counts on release
  connect(hScroll1_, &QScrollBar::valueChanged, this, &MainWindow::HScroll1_Change);
}

// ---- frame view ----

QString MainWindow::CounterText(int position) const {
  return QString("#%1 / %2").arg(position).arg(session_.FrameCount);
}

void MainWindow::ShowFrame(int position) {
  if (position < 1 || position > kMaxFrames) return;
  const TelemetryFrame& rec = session_.Store.record(position);
  const std::string separator = QLocale().decimalPoint().toStdString();
  for (int i = 0; i < kChannelCount; ++i) {
    const double v = rec.Values[static_cast<std::size_t>(i)];
    if (i != kAdcsModeChannel) {
      text1_[static_cast<std::size_t>(i)]->setText(QString::fromStdString(FormatGeneralNumber(v, separator)));
      continue;
    }
    const bool detumble = v == 0.0;
    text1_[static_cast<std::size_t>(i)]->setText(detumble ? "DETUMB" : "NOMINAL");
    for (int c = 7; c <= 9; ++c) {
      const std::string_view caption = ChannelCaption(c, detumble);
      const std::string_view unit = ChannelUnit(c, detumble);
      option1_[static_cast<std::size_t>(c)]->setText(
          QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())));
      label2_[static_cast<std::size_t>(c)]->setText(QString::fromUtf8(unit.data(), static_cast<qsizetype>(unit.size())));
    }
  }
  label5_->setText(ToScreen(rec.TimeStamp));
}

void MainWindow::HScroll1_Change() {
  const int p = hScroll1_->value();
  SetFittedText(text2_, font(), CounterText(p));
  ShowFrame(p);
}

void MainWindow::RefreshAfterLoad() {
  const int p = hScroll1_->value();
  SetFittedText(text2_, font(), CounterText(p));
  {
    // The position follows a lowered maximum; the Change below shows it once.
    const QSignalBlocker block(hScroll1_);
    hScroll1_->setMaximum(std::clamp(session_.FrameCount, 1, kMaxFrames));
  }
  Option1_Click(kAdcsModeChannel);
  option1_[kAdcsModeChannel]->setChecked(true);
  HScroll1_Change();
}

void MainWindow::ClearValueFields() {
  for (QLineEdit* field : text1_) field->clear();
}

// ---- channel selection and chart ----

QString MainWindow::UnitLabelText(int channel) const {
  const QLabel* label = label2(channel);
  return label != nullptr ? label->text() : QString();
}

void MainWindow::SetFieldColour(int channel, const QColor& colour) {
  QLineEdit* field = text1_[static_cast<std::size_t>(channel)];
  if (field->palette().color(QPalette::Base) != colour) SetColour(field, QPalette::Base, colour);
}

void MainWindow::Option1_Click(int index) {
  if (index < 0 || index >= kChannelCount) return;
  const QString unit = UnitLabelText(index);
  const QString caption = option1_[static_cast<std::size_t>(index)]->text();
  frame1_->setTitle(unit.isEmpty() ? caption : caption + " (" + unit + ")");

  // Every other selector is cleared; an exclusive group would refuse that.
  optionGroup_->setExclusive(false);
  for (int i = 0; i < kChannelCount; ++i) {
    if (i == index) continue;
    SetFieldColour(i, kOtherField);
    option1_[static_cast<std::size_t>(i)]->setChecked(false);
  }
  optionGroup_->setExclusive(true);
  SetFieldColour(index, kChosenField);
  PlotChannel(index);
}

void MainWindow::PlotChannel(int channel) {
  if (channel < 0 || channel >= kChannelCount) return;
  msChart1_->Load(session_, channel, check1_->isChecked());
}

// ---- status line ----

void MainWindow::SetStatus(const QString& text) {
  text4_->setText(text);
  text4_->setCursorPosition(0);
}

QString MainWindow::status() const { return text4_->text(); }

// ---- configuration ----

void MainWindow::LoadConfig() {
  const std::optional<std::string> path = FindProgramConfigFile(programDirectory_);
  const ConfigSettings settings = path ? ReadConfigFile(*path) : ConfigSettings{};
  if (!settings.ImageDirectory) CreateImageDirectory(session_.ImageDirectory);
  ApplyConfig(settings);
}

void MainWindow::ApplyConfig(const ConfigSettings& settings) {
  if (settings.ImageDirectory) session_.ImageDirectory = *settings.ImageDirectory;
  if (settings.ScreenshotButton) command1_->setVisible(*settings.ScreenshotButton);
  if (settings.TcpServer) remoteHost_ = ToScreen(*settings.TcpServer);
  if (settings.TcpPort) remotePort_ = *settings.TcpPort;
  if (settings.ServerLabel) label1_->setText(ToScreen(*settings.ServerLabel));
  PassServerToTcpClient();
}

// ---- Info ----

void MainWindow::MnuInfo_Click() {
  if (info_ == nullptr) {
    info_ = new InfoDialog();  // no parent: it stays open when the main window closes
    if (QScreen* s = screen()) info_->move(s->availableGeometry().center() - info_->rect().center());
  }
  info_->show();
  info_->raise();
  info_->activateWindow();
}

}  // namespace qz7rv
