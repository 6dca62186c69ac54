// The station panel: the "TCP client" switch, the once-a-second state poll
// into the state text and the lamp, the server label, and what live
// reception and sharing report. Capturing and reconnecting are the
// LiveReception's; the panel only shows what it reports.

#include "ui/station_panel.h"

#include <QCheckBox>
#include <QColor>
#include <QFile>
#include <QLabel>
#include <QPalette>
#include <QSignalBlocker>

#include "decoders/connection_state.h"
#include "decoders/decode_result.h"
#include "live/live_reception.h"
#include "live/tcp_frame_client.h"
#include "model/ansi_text.h"
#include "model/server_address.h"
#include "status/station_status.h"
#include "submit/station_sharing.h"
#include "ui/fitted_text.h"
#include "ui/lamp_shape.h"

namespace qz7rv {

namespace {

const QColor kTextGrey(128, 128, 128);

void SetTextColour(QWidget* w, const QColor& c) {
  QPalette p = w->palette();
  p.setColor(QPalette::WindowText, c);
  w->setPalette(p);
}

QString ToScreen(const std::string& bytes) { return QString::fromStdString(AnsiToUtf8(bytes)); }

// The state label's text for a state number. A connection that the server
// has ended is closed: it reads as a short state that fits the label in its
// own font, and the status line says what happened.
QString StateLabelText(int state) {
  if (state == kStatePeerClosing) return QStringLiteral("Closed by server");
  return QString::fromLatin1(ConnectionStateText(state));
}

// A server whose attempts fail: why, and how many frames wait for it once known.
QString SharingTroubleText(const SharingServerStatus& server) {
  QString text = QString::fromStdString(server.name) + QStringLiteral(" failing: ") + QString::fromStdString(server.lastError);
  if (server.backlog) {
    text += QStringLiteral("; %1 %2 waiting").arg(*server.backlog).arg(*server.backlog == 1 ? "frame" : "frames");
  }
  return text;
}

}  // namespace

StationPanel::StationPanel(Session& session, QWidget* client, QObject* parent) : QObject(parent), session_(session) {
  tcpBox_ = new QCheckBox("TCP client", client);
  tcpBox_->setObjectName("Check5");
  tcpBox_->setAccessibleName("TCP client");
  tcpBox_->setGeometry(8, 8, 81, 17);
  tcpBox_->setToolTip("Ticked: receive frames live from the KISS server of conf.ini (TCP_SERVER, TCP_PORT)");

  connectionLamp_ = new LampShape(client);
  connectionLamp_->setObjectName("Shape2");
  connectionLamp_->setGeometry(96, 12, 17, 9);
  connectionLamp_->setFillColor(QColor(kLampGrey.red, kLampGrey.green, kLampGrey.blue));
  connectionLamp_->setAccessibleName("Connection lamp");
  connectionLamp_->setToolTip("Connection: green connected, yellow connecting, red failed, grey closed");

  connectionStateLabel_ = new QLabel(client);
  connectionStateLabel_->setObjectName("Label4");
  connectionStateLabel_->setGeometry(136, 8, 89, 17);
  SetTextColour(connectionStateLabel_, kTextGrey);
  connectionStateLabel_->setAccessibleName("Connection state");
  connectionStateLabel_->setToolTip("Connection state");

  serverLabel_ = new QLabel(client);
  serverLabel_->setObjectName("Label1");
  serverLabel_->setGeometry(232, 8, 161, 17);
  SetTextColour(serverLabel_, kTextGrey);
  serverLabel_->setAccessibleName("KISS server");
  serverLabel_->setToolTip("KISS server of conf.ini: none configured");

  AttachTcpClient();
}

StationPanel::~StationPanel() {
  // The socket and live reception say their last words while they go, when
  // nothing is left to show them.
  tcp_->Socket().disconnect(this);
  tcp_->disconnect(this);
  live_->disconnect(this);
  if (sharing_ != nullptr) sharing_->disconnect(this);
}

void StationPanel::AttachTcpClient() {
  tcp_ = new TcpFrameClient(session_, this);
  tcp_->setObjectName("TcpFrameClient");
  live_ = new LiveReception(*tcp_, &session_, this);
  statePollTimer_.setObjectName("Timer1");
  statePollTimer_.setInterval(1000);
  connect(&statePollTimer_, &QTimer::timeout, this, &StationPanel::PollConnectionState);
  connect(tcpBox_, &QCheckBox::toggled, this, &StationPanel::OnTcpBoxToggled);
  // Each frame changes the data and queues one repaint; a burst of frames
  // in one event-loop pass is painted once.
  connect(tcp_, &TcpFrameClient::frameStored, this, [this] {
    if (!connectionStatus_.isEmpty()) ClearConnectionStatus();
    emit liveFrameStored();
  });
  // Live reception reports through typed signals; the client says when no server is configured.
  connect(tcp_, &TcpFrameClient::statusMessage, this, &StationPanel::statusText);
  connect(live_, &LiveReception::connectionLost, this, &StationPanel::OnConnectionLost);
  // Said plainly while another program records at the place, and when this window takes over.
  connect(live_, &LiveReception::capturedElsewhereChanged, this, [this](qint64 process, const QString& text) {
    SetStanding(StatusLinePanel::Standing::CaptureProblem, process != 0 ? QStringList{text} : QStringList{});
    if (process == 0) emit statusText(text);
    ShowStationState();
  });
  connect(live_, &LiveReception::reconnectScheduled, this, &StationPanel::OnReconnectScheduled);
  connect(live_, &LiveReception::storeFull, this, [this](qint64 framesOnlyCaptured) {
    QString text = QString::fromLatin1(kStoreFullMessage);
    if (live_->capturing()) {
      text += QStringLiteral("; %1 %2 only in the capture file %3")
                  .arg(framesOnlyCaptured)
                  .arg(framesOnlyCaptured == 1 ? "frame" : "frames")
                  .arg(QFile::decodeName(QByteArray::fromStdString(live_->CapturePath())));
    }
    SetStanding(StatusLinePanel::Standing::StoreFull, {text});
  });
  connect(live_, &LiveReception::captureFailed, this, [this](const QString& reason) {
    SetStanding(StatusLinePanel::Standing::CaptureProblem, {LiveReception::CaptureFailedText(reason)});
  });
  connect(live_, &LiveReception::captureRecovered, this, [this](qint64 framesLost) {
    SetStanding(StatusLinePanel::Standing::CaptureProblem, {});
    emit statusText(LiveReception::CaptureRecoveredText(framesLost));
  });
  connect(live_, &LiveReception::captureClosedWithLoss, this, [this](qint64 framesLost) {
    emit statusText(LiveReception::CaptureClosedText(framesLost));
  });
  // The state label and the lamp follow the connection at once.
  connect(&tcp_->Socket(), &QAbstractSocket::stateChanged, this, &StationPanel::PollConnectionState);
  connect(&tcp_->Socket(), &QAbstractSocket::errorOccurred, this, &StationPanel::PollConnectionState);
  // Once connected, a reason for the last attempt's failure is no longer true.
  connect(&tcp_->Socket(), &QTcpSocket::connected, this, &StationPanel::ClearConnectionStatus);
  sharing_ = new StationSharing({}, this);
}

void StationPanel::ApplyConfig(const ConfigSettings& settings) {
  if (settings.TcpServer) remoteHost_ = ToScreen(*settings.TcpServer);
  if (settings.TcpPort) remotePort_ = *settings.TcpPort;
  if (settings.ServerLabel) {
    // A long host name is cut with "…"; the tooltip holds it whole.
    SetFittedText(serverLabel_, serverLabel_->font(), ToScreen(*settings.ServerLabel));
    serverLabel_->setToolTip("KISS server of conf.ini: " + serverLabel_->toolTip());
  }
  tcp_->SetRemoteHost(remoteHost_);
  tcp_->SetRemotePort(remotePort_);
  ApplyLiveSettings(settings);
}

QString StationPanel::ServerText() const {
  return QString::fromStdString(HostPortText(tcp_->RemoteHost().trimmed().toStdString(), tcp_->RemotePort()));
}

void StationPanel::SetConnectionStatus(const QString& text) {
  connectionStatus_ = text;
  emit connectionStatus(text);
}

void StationPanel::OnConnectionLost(const QString& reason) {
  lostReason_ = reason.isEmpty() ? QStringLiteral("connection ended") : reason;
  SetConnectionStatus(ServerText() + QStringLiteral(": ") + lostReason_);
}

void StationPanel::OnReconnectScheduled() {
  const QString next = live_->ReconnectingText();
  SetConnectionStatus(lostReason_.isEmpty() ? next : lostReason_ + QStringLiteral("; ") + next);
}

void StationPanel::ClearConnectionStatus() {
  if (!connectionStatus_.isEmpty()) emit connectionStatusOver();
  connectionStatus_.clear();
  lostReason_.clear();
}

void StationPanel::ApplyLiveSettings(const ConfigSettings& settings) {
  if (settings.CaptureDirectory) live_->SetCaptureDirectory(*settings.CaptureDirectory);
  if (settings.Capture) live_->SetCaptureEnabled(*settings.Capture);
  if (settings.TcpReconnect) live_->SetReconnect(*settings.TcpReconnect);
  // SIDS_URL and the station's keys: what live reception captures is shared.
  SharingSetup setup = SharingFromConfig(settings);
  sharingProblems_ = setup.problems;
  delete stationStatus_;
  stationStatus_ = nullptr;
  delete sharing_;
  sharing_ = new StationSharing(std::move(setup), this);
  sharing_->Attach(*live_);
  connect(sharing_, &StationSharing::report, this, &StationPanel::statusText);
  connect(sharing_, &StationSharing::report, this, &StationPanel::ShowSharingTrouble);
  connect(sharing_, &StationSharing::countsChanged, this, &StationPanel::ShowStationState);
  // The backlogs are counted from the capture files, a slice at a time.
  if (sharing_->enabled()) stationStatus_ = new StationStatus(*live_, sharing_, ServerText(), this);
}

void StationPanel::OnTcpBoxToggled(bool checked) {
  if (checked) {
    // The store starts anew, and so does what the view shows of it; what the
    // start itself finds (another program recording) is said after this.
    SetStanding(StatusLinePanel::Standing::StoreFull, {});
    SetStanding(StatusLinePanel::Standing::CaptureProblem, {});
    if (!live_->Start()) {
      // Nothing to connect to: the status line says why and the box goes
      // back to clear without closing anything.
      const QSignalBlocker block(tcpBox_);
      tcpBox_->setChecked(false);
      return;
    }
    ClearConnectionStatus();
    emit liveStarted();
    sharing_->Start();
    statePollTimer_.start();
    ShowStationState();
    return;
  }
  sharing_->Stop();
  live_->Stop();
  // Live reception's states are over with it.
  SetStanding(StatusLinePanel::Standing::StoreFull, {});
  SetStanding(StatusLinePanel::Standing::CaptureProblem, {});
  SetStanding(StatusLinePanel::Standing::Sharing, {});
  ClearConnectionStatus();  // no new attempt comes
  ShowStationState();
  PollConnectionState();
  statePollTimer_.stop();
}

void StationPanel::PollConnectionState() {
  const QString state = StateLabelText(tcp_->State());
  // Whole in the tooltip; "Connection pending" reads "Connecting" where it does not fit.
  SetFittedText(connectionStateLabel_, connectionStateLabel_->font(), state,
                tcp_->State() == kStateConnectionPending ? QStringList{QStringLiteral("Connecting")} : QStringList{});
  SetToolTipNow(connectionLamp_, QStringLiteral("Connection: ") + state);
  if (const auto lamp = tcp_->Lamp()) connectionLamp_->setFillColor(QColor(lamp->red, lamp->green, lamp->blue));
  ShowStationState();
  ShowSharingTrouble();
}

void StationPanel::ShowSharingTrouble() {
  QStringList texts;
  if (stationStatus_ != nullptr) {
    for (const SharingServerStatus& server : stationStatus_->Snapshot(-1).servers) {
      if (server.failing) texts << SharingTroubleText(server);
    }
  }
  SetStanding(StatusLinePanel::Standing::Sharing, texts);
}

QString StationPanel::StationStateText() const {
  if (!live_->active()) return {};
  QStringList lines;
  if (const long other = live_->capturedElsewhereBy(); live_->capturing() && other != 0) {
    // The frames go to the capture file all the same, written and shared by the other program.
    lines << LiveReception::RecordedElsewhereText(other);
  } else if (live_->capturing()) {
    lines << QStringLiteral("recording to ") + QFile::decodeName(QByteArray::fromStdString(live_->CapturePath()));
  } else {
    lines << QStringLiteral("not recording (CAPTURE=NO)");
  }
  const qint64 captured = live_->framesCaptured();
  lines << QStringLiteral("%1 frame%2 captured in this connection").arg(captured).arg(captured == 1 ? "" : "s");
  lines << sharing_->SubmittedLines();
  return lines.join('\n');
}

void StationPanel::ShowStationState() { emit stationStateChanged(StationStateText()); }

}  // namespace qz7rv
