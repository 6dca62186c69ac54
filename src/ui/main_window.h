#pragma once

#include <QMainWindow>
#include <QString>
#include <QTimer>

#include <array>
#include <cstdint>
#include <functional>

#include "model/telemetry.h"
#include "ui/config.h"

class QAction;
class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QScrollBar;

namespace qz7rv {

class InfoDialog;
class LampShape;
class TcpFrameClient;
class TelemetryChart;

// The program's one main window: frame view, channel selectors, chart, TCP
// status, status line and menus, laid out at fixed pixel positions on a
// 710 x 477 client area. It works on a Session that its creator owns.
class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  // Reads conf.ini (the user's, the one in programDirectory, default the
  // program file's directory, or the system's) before the window is first shown.
  explicit MainWindow(Session& session, const QString& programDirectory = {}, QWidget* parent = nullptr);
  ~MainWindow() override;

  Session& session() { return session_; }
  QString programDirectory() const { return programDirectory_; }

  // ---- frame view ----
  // Shows record `position` (1..10000; others are ignored): value fields,
  // mode captions and units of channels 7 to 9, time label.
  void ShowFrame(int position);
  // The scroller's completed move: writes the counter and shows the frame.
  void HScroll1_Change();
  // After frames have been stored: counter, scroller range (position kept,
  // lowered to the new maximum), channel 5 chosen and charted, frame shown.
  void RefreshAfterLoad();
  // Empties the 13 value fields (the open commands do so before a load).
  void ClearValueFields();

  // ---- channel selection and chart ----
  // Chart frame caption, field highlight and a full chart reload for channel index.
  void Option1_Click(int index);
  // Loads the chart with channel c over every stored frame (bars when Check1 is checked).
  void PlotChannel(int channel);

  // ---- status line ----
  void SetStatus(const QString& text);
  QString status() const;

  // ---- start-up configuration ----
  // Reads the conf.ini that applies (FindProgramConfigFile) and applies it
  // (ApplyConfig); creates the default image directory when none is set.
  void LoadConfig();
  // ImageDirectory, screenshot button, TCP host/port and server label.
  void ApplyConfig(const ConfigSettings& settings);
  // Where the TCP client connects to: conf.ini's TCP_SERVER (upper-cased) and TCP_PORT.
  QString remoteHost() const { return remoteHost_; }
  std::uint16_t remotePort() const { return remotePort_; }

  // ---- Info window ----
  // Shows the Info window, modeless; one instance, brought to the front again.
  void MnuInfo_Click();
  InfoDialog* infoDialog() const { return info_; }

  // ---- TCP client ----
  // Check5 checked: connects (FrameCount back to 0) and starts Timer1; with no
  // server configured the status line says so and the box is cleared again.
  // Cleared: closes, shows the state once more and stops Timer1.
  void Check5_Click(bool checked);
  // State text into Label4, the state's colour into Shape2.
  void Timer1_Timer();
  TcpFrameClient& tcpClient() { return *tcp_; }
  QTimer* timer1() { return &timer1_; }

  // ---- exports ----
  void WriteCSVFile_Click();  // CSV table of the store, the user's decimal separator
  void WriteTLMFile_Click();  // TLM report of the frame on screen
  void Command1_Click();      // screenshot of the client area, then nconvert

  // Exit ends the program at once; tests replace this.
  void setExitHandler(std::function<void()> handler) { exitHandler_ = std::move(handler); }

  // ---- menu commands (connect to triggered()) ----
  QAction* menuFileOpen() const { return menuFileOpen_; }          // "Open KISS File"
  QAction* mnuOpenServerLog() const { return mnuOpenServerLog_; }  // "Open Serverlog File"
  QAction* menuFileExit() const { return menuFileExit_; }          // "Exit"
  QAction* writeCSVFile() const { return writeCSVFile_; }          // "Write CSV File"
  QAction* writeTLMFile() const { return writeTLMFile_; }          // "Write TLM File"
  QAction* mnuInfo() const { return mnuInfo_; }                    // "Info"

  // ---- widgets ----
  QCheckBox* check5() const { return check5_; }  // "TCP client"
  LampShape* shape2() const { return shape2_; }  // connection lamp
  QLabel* label4() const { return label4_; }     // connection state text
  QLabel* label1() const { return label1_; }     // server label
  QRadioButton* option1(int channel) const { return option1_[static_cast<std::size_t>(channel)]; }
  QLineEdit* text1(int channel) const { return text1_[static_cast<std::size_t>(channel)]; }
  // Unit label of a channel; channels 10 to 12 have none (nullptr).
  QLabel* label2(int channel) const { return channel < kUnitLabels ? label2_[static_cast<std::size_t>(channel)] : nullptr; }
  QLabel* label5() const { return label5_; }                // time label
  QGroupBox* frame1() const { return frame1_; }             // chart frame
  TelemetryChart* msChart1() const { return msChart1_; }    // chart
  QCheckBox* check1() const { return check1_; }             // "B": bars when checked
  QPushButton* command1() const { return command1_; }       // "S": screenshot
  QLineEdit* text4() const { return text4_; }               // status line
  QLineEdit* text2() const { return text2_; }               // frame counter
  QScrollBar* hScroll1() const { return hScroll1_; }        // scroller
  QWidget* clientArea() const { return client_; }           // the 710 x 477 area below the menu bar

  static constexpr int kClientWidth = 710;
  static constexpr int kClientHeight = 477;
  static constexpr int kUnitLabels = 10;

 private:
  void BuildWidgets();
  void BuildMenus();
  void AttachTcpClient();
  void PassServerToTcpClient();
  void AttachExports();
  void SetFieldColour(int channel, const QColor& colour);
  QString UnitLabelText(int channel) const;
  QString CounterText(int position) const;

  Session& session_;
  QString programDirectory_;
  QString remoteHost_;
  std::uint16_t remotePort_ = 0;
  std::function<void()> exitHandler_;

  QWidget* client_ = nullptr;
  QCheckBox* check5_ = nullptr;
  LampShape* shape2_ = nullptr;
  QLabel* label4_ = nullptr;
  QLabel* label1_ = nullptr;
  QWidget* line1_ = nullptr;
  std::array<QRadioButton*, kChannelCount> option1_{};
  std::array<QLineEdit*, kChannelCount> text1_{};
  std::array<QLabel*, kUnitLabels> label2_{};
  QButtonGroup* optionGroup_ = nullptr;
  QLabel* label5_ = nullptr;
  QGroupBox* frame1_ = nullptr;
  TelemetryChart* msChart1_ = nullptr;
  QCheckBox* check1_ = nullptr;
  QPushButton* command1_ = nullptr;
  QLineEdit* text4_ = nullptr;
  QLineEdit* text2_ = nullptr;
  QScrollBar* hScroll1_ = nullptr;

  QMenu* mnuFile_ = nullptr;
  QMenu* mnuSettings_ = nullptr;
  QAction* menuFileOpen_ = nullptr;
  QAction* mnuOpenServerLog_ = nullptr;
  QAction* menuFileExit_ = nullptr;
  QAction* writeCSVFile_ = nullptr;
  QAction* writeTLMFile_ = nullptr;
  QAction* mnuInfo_ = nullptr;

  InfoDialog* info_ = nullptr;  // top-level of its own, so that it outlives a closed main window

  TcpFrameClient* tcp_ = nullptr;  // Winsock1, a child of the window
  QTimer timer1_;                 // the once-a-second connection state poll
};

}  // namespace qz7rv
