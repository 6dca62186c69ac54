#pragma once

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "model/frame_view.h"
#include "model/telemetry.h"
#include "config/config.h"
#include "ui/chart_panel.h"
#include "ui/frame_view_panel.h"
#include "ui/station_panel.h"

class QAction;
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
class StatusLinePanel;
class TelemetryChart;

// The program's one main window: frame view, channel selectors, chart, TCP
// status, status line and menus, laid out at fixed pixel positions on a
// 710 x 477 client area. It works on a Session that its creator owns.
class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  // Reads conf.ini (the user's, the one in programDirectory, or the system's)
  // before the window is first shown. Without a programDirectory it is the
  // program file's directory, where conf.ini counts only in a build tree.
  explicit MainWindow(Session& session, const QString& programDirectory = {}, QWidget* parent = nullptr);
  ~MainWindow() override;

  Session& session() { return session_; }
  // What the view shows now; the window only renders it.
  const FrameView& view() const { return frames_->view(); }
  QString programDirectory() const { return programDirectory_; }

  // ---- frame view ----
  // Shows record `position` (1..10000; others are ignored): value fields,
  // mode captions and units of channels 7 to 9, time label.
  void ShowFrame(int position);
  // The scroller's completed move: writes the counter and shows the frame.
  void ShowScrolledFrame();
  // After frames have been stored: counter, scroller range (position kept,
  // lowered to the new maximum), channel 5 chosen and charted, frame shown.
  void RefreshAfterLoad();
  // Empties the 13 value fields (the open commands do so before a load).
  void ClearValueFields();
  // Shows the view of no frame: value fields and time label empty, nominal
  // captions and units, the chart caption of the charted channel with them.
  void ShowNoFrame();

  // ---- channel selection and chart ----
  // Chart frame caption, field highlight and a full chart reload for channel index.
  void OnChannelChosen(int index);
  // Loads the chart with channel c over every stored frame (bars while the "B" box is ticked).
  void PlotChannel(int channel);

  // ---- status line ----
  // The text, shown from its start and followed by what stays true while it
  // does: a full store in live reception and how many frames went to the
  // capture file only, a capture file that cannot be written, the problems
  // of conf.ini. A line wider than the field ends in "…"; the tooltip holds
  // every text, one a line.
  void SetStatus(const QString& text);
  // Several problems of one command: joined by "; " on the line, one per
  // line in the tooltip (followed by what stays true, as above).
  void SetStatusLines(const QStringList& lines);
  // The whole line: the texts and what stays true, joined by "; ".
  QString status() const;

  // ---- start-up configuration ----
  // Reads the conf.ini that applies (FindProgramConfigFile) and applies it
  // (ApplyConfig); creates the default image directory when none is set.
  void LoadConfig();
  // ImageDirectory, screenshot button, TCP host/port and server label.
  void ApplyConfig(const ConfigSettings& settings);
  // Where the TCP client connects to: conf.ini's TCP_SERVER (upper-cased) and TCP_PORT.
  QString remoteHost() const { return station_->remoteHost(); }
  std::uint16_t remotePort() const { return station_->remotePort(); }

  // ---- Info window ----
  // Shows the Info window, modeless; one instance, brought to the front again.
  void ShowInfoWindow();
  InfoDialog* infoDialog() const { return info_; }

  // ---- station: TCP client, live reception, sharing ----
  StationPanel& station() { return *station_; }
  void OnTcpBoxToggled(bool checked) { station_->OnTcpBoxToggled(checked); }
  void PollConnectionState() { station_->PollConnectionState(); }
  TcpFrameClient& tcpClient() { return station_->tcpClient(); }
  QTimer* statePollTimer() { return station_->statePollTimer(); }
  // The capture file and the reconnect behind the "TCP client" box.
  LiveReception& liveReception() { return station_->liveReception(); }
  // The frames captured live go on to the telemetry servers of SIDS_URL.
  StationSharing& stationSharing() { return station_->stationSharing(); }
  QString StationStateText() const { return station_->StationStateText(); }

  // ---- the frame view in live reception ----
  // After a frame received live: counter and scroller follow the store; the
  // newest frame is shown when the frame on screen was the newest before
  // (the view stays when the user has scrolled back); the chosen channel
  // stays charted and gains the frame as a new row (ADCS Mode is chosen when
  // none is yet).
  void RefreshAfterLiveFrame();
  // The view of an empty store: no frame shown (value fields and time label
  // empty, the nominal captions), the chart empty, counter "#1 / 0"; the
  // chosen channel stays.
  void EmptyView();

  // ---- exports ----
  void WriteCsvTable();  // CSV table of the store, the user's decimal separator
  void WriteTlmReport();  // TLM report of the frame on screen
  void TakeScreenshot();      // screenshot of the client area as BMP and PNG

  // Exit ends the program at once; tests replace this.
  void setExitHandler(std::function<void()> handler) { exitHandler_ = std::move(handler); }

  // ---- menu commands (connect to triggered()) ----
  QAction* openKissAction() const { return openKissAction_; }          // "Open KISS File"
  QAction* openServerLogAction() const { return openServerLogAction_; }  // "Open Serverlog File"
  QAction* exitAction() const { return exitAction_; }          // "Exit"
  QAction* writeCsvAction() const { return writeCsvAction_; }          // "Write CSV File"
  QAction* writeTlmAction() const { return writeTlmAction_; }          // "Write TLM File"
  QAction* infoAction() const { return infoAction_; }                    // "Info"

  // ---- widgets ----
  QCheckBox* tcpBox() const { return station_->tcpBox(); }  // "TCP client"
  LampShape* connectionLamp() const { return station_->connectionLamp(); }  // connection lamp
  QLabel* connectionStateLabel() const { return station_->connectionStateLabel(); }  // connection state text
  QLabel* serverLabel() const { return station_->serverLabel(); }  // server label
  FrameViewPanel& frames() { return *frames_; }
  QRadioButton* channelSelector(int channel) const { return frames_->channelSelector(channel); }
  QLineEdit* valueField(int channel) const { return frames_->valueField(channel); }
  // Unit label of a channel; channels 10 to 12 have none (nullptr).
  QLabel* unitLabel(int channel) const { return frames_->unitLabel(channel); }
  QLabel* timeLabel() const { return frames_->timeLabel(); }                // time label
  QGroupBox* chartFrame() const { return charts_->frame(); }  // chart frame
  TelemetryChart* chart() const { return charts_->chart(); }  // chart
  QCheckBox* barsBox() const { return charts_->barsBox(); }   // "B": bars when checked
  QPushButton* screenshotButton() const { return screenshotButton_; }       // "S": screenshot
  QLineEdit* statusLine() const;                                       // status line
  QLineEdit* frameCounter() const { return frames_->frameCounter(); }               // frame counter
  QScrollBar* frameScroller() const { return frames_->frameScroller(); }        // scroller
  QWidget* clientArea() const { return client_; }           // the 710 x 477 area below the menu bar

  // Frames that PageUp and PageDown move the scroller by.
  static constexpr int kScrollerPageFrames = FrameViewPanel::kScrollerPageFrames;

  static constexpr int kClientWidth = 710;
  static constexpr int kClientHeight = 477;
  static constexpr int kUnitLabels = FrameViewPanel::kUnitLabels;

 protected:
  // Closing the main window closes the Info window as well, so the program ends.
  void closeEvent(QCloseEvent* event) override;
  // A click on a control or the chart leaves the keys on the frames.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildWidgets();
  void BuildMenus();
  void SetTabOrder();
  // The control is a Tab stop that a click does not take the keys to.
  void KeepKeysOnFramesWhenClicked(QWidget* control);
  // The station's signals into the frame view and the status line.
  void AttachStation();
  void AttachExports();
  // The frame view's signals into the chart.
  void AttachFrames();

  Session& session_;
  QString programDirectory_;
  QString configProgramDirectory_;  // the program directory as a place for conf.ini, or empty
  quint64 connectionStatus_ = 0;  // the status line's texts about the connection, while they are true
  std::function<void()> exitHandler_;

  QWidget* client_ = nullptr;
  StationPanel* station_ = nullptr;
  QWidget* separatorLine_ = nullptr;
  FrameViewPanel* frames_ = nullptr;
  ChartPanel* charts_ = nullptr;
  QPushButton* screenshotButton_ = nullptr;
  StatusLinePanel* status_ = nullptr;

  QMenu* fileMenu_ = nullptr;
  QMenu* tlmFileMenu_ = nullptr;
  QAction* openKissAction_ = nullptr;
  QAction* openServerLogAction_ = nullptr;
  QAction* exitAction_ = nullptr;
  QAction* writeCsvAction_ = nullptr;
  QAction* writeTlmAction_ = nullptr;
  QAction* infoAction_ = nullptr;

  InfoDialog* info_ = nullptr;  // a top-level window of its own; closing the main window closes it
};

}  // namespace qz7rv
