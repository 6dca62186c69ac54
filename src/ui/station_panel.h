#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <string>
#include <vector>

#include "config/config.h"
#include "model/telemetry.h"
#include "ui/status_line_panel.h"

class QCheckBox;
class QLabel;
class QWidget;

namespace qz7rv {

class LampShape;
class LiveReception;
class StationSharing;
class StationStatus;
class TcpFrameClient;

// The station at the top of the window: the "TCP client" switch, the
// connection lamp, the state text and the server label, with the live
// reception behind them (TCP client, capture file, reconnect) and the
// sharing of what it captures. It tells the window what to show through
// its signals; it never touches the frame view or the status line itself.
class StationPanel : public QObject {
  Q_OBJECT
 public:
  // The widgets are made on `client`, where the window's layout puts them.
  StationPanel(Session& session, QWidget* client, QObject* parent);
  ~StationPanel() override;

  QCheckBox* tcpBox() const { return tcpBox_; }  // "TCP client"
  LampShape* connectionLamp() const { return connectionLamp_; }
  QLabel* connectionStateLabel() const { return connectionStateLabel_; }
  QLabel* serverLabel() const { return serverLabel_; }

  TcpFrameClient& tcpClient() { return *tcp_; }
  LiveReception& liveReception() { return *live_; }
  StationSharing& stationSharing() { return *sharing_; }
  QTimer* statePollTimer() { return &statePollTimer_; }

  // conf.ini's TCP host and port (server label), capture, reconnect and sharing.
  void ApplyConfig(const ConfigSettings& settings);
  // What SIDS_URL and its keys lack, said with conf.ini's problems.
  const std::vector<std::string>& sharingProblems() const { return sharingProblems_; }
  // Where the TCP client connects to: conf.ini's TCP_SERVER (upper-cased) and TCP_PORT.
  QString remoteHost() const { return remoteHost_; }
  std::uint16_t remotePort() const { return remotePort_; }

  // Box ticked: connects (FrameCount back to 0) and starts the state poll; with no
  // server configured the status line says so and the box is cleared again.
  // Cleared: closes, shows the state once more and stops the poll.
  void OnTcpBoxToggled(bool checked);
  // State text into the state label, the state's colour into the lamp.
  void PollConnectionState();
  // While connected: where the capture goes and how many frames were
  // captured and submitted in this connection.
  QString StationStateText() const;
  // Tells the station's state (stationStateChanged) as it is now.
  void ShowStationState();

 signals:
  // A text for the status line, as a command's.
  void statusText(const QString& text);
  // The connection's text for the status line, true until connectionStatusOver().
  void connectionStatus(const QString& text);
  void connectionStatusOver();
  // What stays true of live reception and sharing, for the status line.
  void standingChanged(StatusLinePanel::Standing kind, const QStringList& texts);
  // The station's state, for the status line's tooltip.
  void stationStateChanged(const QString& state);
  // Live reception starts: the store starts anew.
  void liveStarted();
  // A frame received live has been stored.
  void liveFrameStored();

 private:
  void AttachTcpClient();
  void ApplyLiveSettings(const ConfigSettings& settings);
  // A sharing server whose attempts fail: why, and how many frames wait for
  // it, until it takes them again.
  void ShowSharingTrouble();
  // "HOST:PORT" of the TCP client's server, an IPv6 address in brackets.
  QString ServerText() const;
  // The connection failed or ended: "HOST:PORT: reason" in the status line.
  void OnConnectionLost(const QString& reason);
  // The reconnect: why the connection went, then when the next attempt comes.
  void OnReconnectScheduled();
  void SetConnectionStatus(const QString& text);
  // The status line's text about the connection is true no longer (the box
  // was cleared or ticked, the connection made, a frame came): it goes.
  void ClearConnectionStatus();
  void SetStanding(StatusLinePanel::Standing kind, const QStringList& texts) { emit standingChanged(kind, texts); }

  Session& session_;
  QString remoteHost_;
  std::uint16_t remotePort_ = 0;
  QString connectionStatus_;  // the status line's text about the connection, while it is true
  QString lostReason_;        // why the last connection failed or ended
  std::vector<std::string> sharingProblems_;

  QCheckBox* tcpBox_ = nullptr;
  LampShape* connectionLamp_ = nullptr;
  QLabel* connectionStateLabel_ = nullptr;
  QLabel* serverLabel_ = nullptr;

  TcpFrameClient* tcp_ = nullptr;       // the socket client
  LiveReception* live_ = nullptr;       // capture and reconnect around tcp_
  StationSharing* sharing_ = nullptr;   // submission of what live_ captures
  StationStatus* stationStatus_ = nullptr;  // the servers' backlogs, while sharing is configured
  QTimer statePollTimer_;               // the once-a-second connection state poll
};

}  // namespace qz7rv
