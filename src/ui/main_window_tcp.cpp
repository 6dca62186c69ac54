// The main window's live reception: the "TCP client" switch, the
// once-a-second state poll into the state text and the lamp, and the
// refresh after every frame that arrives. Capturing and reconnecting are
// the LiveReception's; the window only shows what it reports.

#include <QButtonGroup>
#include <QCheckBox>
#include <QFile>
#include <QColor>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalBlocker>

#include <algorithm>

#include "decoders/connection_state.h"
#include "decoders/decode_result.h"
#include "live/live_reception.h"
#include "live/tcp_frame_client.h"
#include "model/server_address.h"
#include "status/station_status.h"
#include "submit/station_sharing.h"
#include "ui/fitted_text.h"
#include "ui/lamp_shape.h"
#include "ui/main_window.h"
#include "ui/status_line_panel.h"
#include "ui/telemetry_chart.h"

namespace qz7rv {

namespace {

// The state label's text for a state number. A connection that the server
// has ended is closed: it reads as a short state that fits the label in its
// own font, and the status line says what happened.
QString StateLabelText(int state) {
  if (state == kStatePeerClosing) return QStringLiteral("Closed by server");
  return QString::fromLatin1(ConnectionStateText(state));
}

}  // namespace

void MainWindow::AttachTcpClient() {
  tcp_ = new TcpFrameClient(session_, this);
  tcp_->setObjectName("TcpFrameClient");
  live_ = new LiveReception(*tcp_, &session_, this);
  statePollTimer_.setObjectName("Timer1");
  statePollTimer_.setInterval(1000);
  connect(&statePollTimer_, &QTimer::timeout, this, &MainWindow::PollConnectionState);
  connect(tcpBox_, &QCheckBox::toggled, this, &MainWindow::OnTcpBoxToggled);
  // Each frame changes the data and queues one repaint; a burst of frames
  // in one event-loop pass is painted once.
  connect(tcp_, &TcpFrameClient::frameStored, this, &MainWindow::RefreshAfterLiveFrame);
  // Live reception reports through typed signals; the client says when no server is configured.
  connect(tcp_, &TcpFrameClient::statusMessage, this, &MainWindow::SetStatus);
  connect(live_, &LiveReception::connectionLost, this, &MainWindow::OnConnectionLost);
  connect(live_, &LiveReception::capturedElsewhereChanged, this, &MainWindow::ShowStationState);
  connect(live_, &LiveReception::reconnectScheduled, this, &MainWindow::OnReconnectScheduled);
  connect(live_, &LiveReception::storeFull, this, [this](qint64 framesOnlyCaptured) {
    QString text = QString::fromLatin1(kStoreFullMessage);
    if (live_->capturing()) {
      text += QStringLiteral("; %1 %2 only in the capture file %3")
                  .arg(framesOnlyCaptured)
                  .arg(framesOnlyCaptured == 1 ? "frame" : "frames")
                  .arg(QFile::decodeName(QByteArray::fromStdString(live_->CapturePath())));
    }
    status_->SetStanding(StatusLinePanel::Standing::StoreFull, {text});
  });
  connect(live_, &LiveReception::captureFailed, this, [this](const QString& reason) {
    status_->SetStanding(StatusLinePanel::Standing::CaptureProblem, {LiveReception::CaptureFailedText(reason)});
  });
  connect(live_, &LiveReception::captureRecovered, this, [this](qint64 framesLost) {
    status_->SetStanding(StatusLinePanel::Standing::CaptureProblem, {});
    SetStatus(LiveReception::CaptureRecoveredText(framesLost));
  });
  connect(live_, &LiveReception::captureClosedWithLoss, this, [this](qint64 framesLost) {
    SetStatus(LiveReception::CaptureClosedText(framesLost));
  });
  // The state label and the lamp follow the connection at once.
  connect(&tcp_->Socket(), &QAbstractSocket::stateChanged, this, &MainWindow::PollConnectionState);
  connect(&tcp_->Socket(), &QAbstractSocket::errorOccurred, this, &MainWindow::PollConnectionState);
  // Once connected, a reason for the last attempt's failure is no longer true.
  connect(&tcp_->Socket(), &QTcpSocket::connected, this, &MainWindow::ClearConnectionStatus);
  sharing_ = new StationSharing({}, this);
}

void MainWindow::DetachTcpClient() {
  if (tcp_ != nullptr) {
    tcp_->Socket().disconnect(this);
    tcp_->disconnect(this);
  }
  if (live_ != nullptr) live_->disconnect(this);
}

QString MainWindow::ServerText() const {
  return QString::fromStdString(HostPortText(tcp_->RemoteHost().trimmed().toStdString(), tcp_->RemotePort()));
}

void MainWindow::OnConnectionLost(const QString& reason) {
  lostReason_ = reason.isEmpty() ? QStringLiteral("connection ended") : reason;
  connectionStatus_ = ServerText() + QStringLiteral(": ") + lostReason_;
  SetStatus(connectionStatus_);
}

void MainWindow::OnReconnectScheduled() {
  const QString next = live_->ReconnectingText();
  connectionStatus_ = lostReason_.isEmpty() ? next : lostReason_ + QStringLiteral("; ") + next;
  SetStatus(connectionStatus_);
}

void MainWindow::ClearConnectionStatus() {
  if (!connectionStatus_.isEmpty() && status() == connectionStatus_) SetStatus(QString());
  connectionStatus_.clear();
  lostReason_.clear();
}

void MainWindow::PassServerToTcpClient() {
  tcp_->SetRemoteHost(remoteHost_);
  tcp_->SetRemotePort(remotePort_);
}

void MainWindow::ApplyLiveSettings(const ConfigSettings& settings) {
  if (settings.CaptureDirectory) live_->SetCaptureDirectory(*settings.CaptureDirectory);
  if (settings.Capture) live_->SetCaptureEnabled(*settings.Capture);
  if (settings.TcpReconnect) live_->SetReconnect(*settings.TcpReconnect);
  // SIDS_URL and the station's keys: what live reception captures is shared.
  SharingSetup setup = SharingFromConfig(settings);
  sharingProblems_ = setup.problems;
  delete sharing_;
  sharing_ = new StationSharing(std::move(setup), this);
  sharing_->Attach(*live_);
  connect(sharing_, &StationSharing::report, this, &MainWindow::SetStatus);
  connect(sharing_, &StationSharing::report, this, &MainWindow::ShowSharingTrouble);
  // The backlogs are counted from the capture files, a slice at a time.
  delete stationStatus_;
  stationStatus_ = sharing_->enabled() ? new StationStatus(*live_, sharing_, ServerText(), this) : nullptr;
  connect(sharing_, &StationSharing::countsChanged, this, &MainWindow::ShowStationState);
}

void MainWindow::OnTcpBoxToggled(bool checked) {
  if (checked) {
    if (!live_->Start()) {
      // Nothing to connect to: the status line says why and the box goes
      // back to clear without closing anything.
      const QSignalBlocker block(tcpBox_);
      tcpBox_->setChecked(false);
      return;
    }
    // The store starts anew, and so does what the view shows of it.
    status_->SetStanding(StatusLinePanel::Standing::StoreFull, {});
    status_->SetStanding(StatusLinePanel::Standing::CaptureProblem, {});
    ClearConnectionStatus();
    EmptyView();
    sharing_->Start();
    statePollTimer_.start();
    ShowStationState();
    return;
  }
  sharing_->Stop();
  live_->Stop();
  // Live reception's states are over with it.
  status_->SetStanding(StatusLinePanel::Standing::StoreFull, {});
  status_->SetStanding(StatusLinePanel::Standing::CaptureProblem, {});
  status_->SetStanding(StatusLinePanel::Standing::Sharing, {});
  ClearConnectionStatus();  // no new attempt comes
  ShowStationState();
  PollConnectionState();
  statePollTimer_.stop();
}

void MainWindow::PollConnectionState() {
  const QString state = StateLabelText(tcp_->State());
  // Whole in the tooltip; "Connection pending" reads "Connecting" where it does not fit.
  SetFittedText(connectionStateLabel_, font(), state,
                tcp_->State() == kStateConnectionPending ? QStringList{QStringLiteral("Connecting")} : QStringList{});
  SetToolTipNow(connectionLamp_, QStringLiteral("Connection: ") + state);
  if (const auto lamp = tcp_->Lamp()) connectionLamp_->setFillColor(QColor(lamp->red, lamp->green, lamp->blue));
  ShowStationState();
  ShowSharingTrouble();
}

namespace {

// A server whose attempts fail: why, and how many frames wait for it once known.
QString SharingTroubleText(const SharingServerStatus& server) {
  QString text = QString::fromStdString(server.name) + QStringLiteral(" failing: ") + QString::fromStdString(server.lastError);
  if (server.backlog) {
    text += QStringLiteral("; %1 %2 waiting").arg(*server.backlog).arg(*server.backlog == 1 ? "frame" : "frames");
  }
  return text;
}

}  // namespace

void MainWindow::ShowSharingTrouble() {
  QStringList texts;
  if (stationStatus_ != nullptr) {
    for (const SharingServerStatus& server : stationStatus_->Snapshot(-1).servers) {
      if (server.failing) texts << SharingTroubleText(server);
    }
  }
  status_->SetStanding(StatusLinePanel::Standing::Sharing, texts);
}

QString MainWindow::StationStateText() const {
  if (!live_->active()) return {};
  QStringList lines;
  if (const long other = live_->capturedElsewhereBy(); live_->capturing() && other != 0) {
    // The frames go to the capture file all the same, written and shared by the other program.
    lines << (other > 0 ? QStringLiteral("another program (process %1) records and shares these frames").arg(other)
                        : QStringLiteral("another program records and shares these frames"));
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

void MainWindow::ShowStationState() {
  // Before the TCP client is attached there is no station to speak of.
  status_->SetStationState(sharing_ != nullptr && live_ != nullptr ? StationStateText() : QString());
}

void MainWindow::EmptyView() {
  ShowNoFrame();
  {
    const QSignalBlocker block(frameScroller_);
    frameScroller_->setRange(1, std::clamp(session_.FrameCount, 1, kMaxFrames));
    frameScroller_->setValue(1);
  }
  ShowFrameCounter(frameScroller_->value());
  if (chart_->channel() >= 0) PlotChannel(chart_->channel());
}

void MainWindow::RefreshAfterLiveFrame() {
  if (!connectionStatus_.isEmpty()) ClearConnectionStatus();
  const int count = std::clamp(session_.FrameCount, 0, kMaxFrames);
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
  if (chart_->channel() < 0) {
    // Nothing chosen yet: as after a load.
    OnChannelChosen(kAdcsModeChannel);
    channelSelectors_[kAdcsModeChannel]->setChecked(true);
    chart_->setMarkedRow(position);
  } else {
    chart_->Append(session_, position);
  }
  if (follow) ShowFrame(position);
}

}  // namespace qz7rv
