#include "live/tcp_frame_client.h"

#include <QTimer>

#include "decoders/time_stamp_frame.h"
#include "decoders/telemetry_frame.h"

namespace qz7rv {

TcpFrameClient::TcpFrameClient(Session& session, QObject* parent) : TcpFrameClient(session, UtcClock(), parent) {}

TcpFrameClient::TcpFrameClient(Session& session, UtcClock clock, QObject* parent)
    : TcpFrameClient(std::move(clock), parent) {
  session_ = &session;
}

TcpFrameClient::TcpFrameClient(UtcClock clock, QObject* parent)
    : QObject(parent), session_(nullptr), clock_(std::move(clock)), socket_(this) {
  socket_.setObjectName(QStringLiteral("Winsock1"));
  // A server far ahead of us waits in its own socket, not in our memory:
  // each pass of the event loop takes at most one slice.
  socket_.setReadBufferSize(kReadSlice);
  connect(&socket_, &QTcpSocket::readyRead, this, &TcpFrameClient::OnReadyRead);
  connect(&socket_, &QTcpSocket::errorOccurred, this, &TcpFrameClient::OnError);
  connect(&socket_, &QTcpSocket::disconnected, this, &TcpFrameClient::OnDisconnected);
}

TcpFrameClient::~TcpFrameClient() {
  // No signal may reach a half-destroyed client.
  socket_.disconnect(this);
  socket_.abort();
}

bool TcpFrameClient::HasServer() const {
  return !remoteHost_.trimmed().isEmpty() && remotePort_ >= 1 && remotePort_ <= 65535;
}

bool TcpFrameClient::Connect(const QString& host, int port) {
  SetRemoteHost(host);
  SetRemotePort(port);
  return Connect();
}

bool TcpFrameClient::Connect() {
  if (!HasServer()) {
    emit statusMessage(QString::fromLatin1(kNoTcpServerMessage));
    return false;
  }
  if (session_ != nullptr) session_->StartNewLoad();
  return StartConnecting();
}

bool TcpFrameClient::Reconnect() {
  if (!HasServer()) {
    emit statusMessage(QString::fromLatin1(kNoTcpServerMessage));
    return false;
  }
  return StartConnecting();
}

bool TcpFrameClient::StartConnecting() {
  Restart();
  socket_.connectToHost(remoteHost_.trimmed(), static_cast<quint16>(remotePort_));
  return true;
}

void TcpFrameClient::Close() { Restart(); }

void TcpFrameClient::Restart() {
  ++generation_;
  // Our own close is no end to report, and what it discards is no data.
  closing_ = true;
  socket_.abort();
  closing_ = false;
  deframer_.Reset();  // a frame cut short by the old connection never joins the new one
  peerClosed_ = false;
  failed_ = false;
  endReported_ = false;
  lastError_.clear();
}

int TcpFrameClient::State() const {
  if (failed_) return kStateError;
  if (peerClosed_) return kStatePeerClosing;
  switch (socket_.state()) {
    case QAbstractSocket::UnconnectedState: return kStateClosed;
    case QAbstractSocket::HostLookupState: return kStateResolvingHost;
    case QAbstractSocket::ConnectingState: return kStateConnecting;
    case QAbstractSocket::ConnectedState: return kStateConnected;
    case QAbstractSocket::BoundState: return kStateOpen;
    case QAbstractSocket::ListeningState: return kStateListening;
    case QAbstractSocket::ClosingState: return kStatePeerClosing;
  }
  return kStateError;
}

void TcpFrameClient::OnError(QAbstractSocket::SocketError error) {
  if (closing_) return;
  lastError_ = socket_.errorString();
  if (error == QAbstractSocket::RemoteHostClosedError) {
    peerClosed_ = true;
  } else {
    failed_ = true;
  }
  // A failed connect never gets to disconnected(); the end is told once the
  // socket has finished with the error (and with any data still buffered).
  const std::uint64_t generation = generation_;
  QTimer::singleShot(0, this, [this, generation] {
    if (generation == generation_ && socket_.state() != QAbstractSocket::ConnectedState) ReportEnded();
  });
}

void TcpFrameClient::OnDisconnected() {
  if (closing_) return;
  // Bytes still buffered when the server hangs up are frames like any other.
  OnReadyRead();
  ReportEnded();
}

void TcpFrameClient::ReportEnded() {
  if (endReported_) return;
  endReported_ = true;
  if (!failed_) peerClosed_ = true;
  emit connectionEnded();
}

void TcpFrameClient::OnReadyRead() {
  // A frameStored slot that runs the event loop must not start a second read
  // inside this one: the read in progress takes whatever has come meanwhile.
  if (reading_) return;
  reading_ = true;
  const std::uint64_t generation = generation_;
  char data[kReadSlice];
  while (generation == generation_ && socket_.bytesAvailable() > 0) {
    const qint64 n = socket_.read(data, sizeof data);
    if (n <= 0) break;
    counts_.bytesReceived += n;
    deframer_.Feed(std::span(reinterpret_cast<const std::uint8_t*>(data), static_cast<std::size_t>(n)),
                   [&](std::span<const std::uint8_t> frame, bool overlong) {
                     HandleFrame(frame, overlong);
                     // After a Connect() or Close() from a slot the rest of
                     // this read belongs to the connection left behind.
                     return generation == generation_;
                   });
  }
  reading_ = false;
}

void TcpFrameClient::HandleFrame(std::span<const std::uint8_t> frame, bool overlong) {
  const StreamFrameOutcome accepted = AcceptStreamFrame(frame, overlong, counts_);
  if (accepted == StreamFrameOutcome::DroppedLength && frame.size() >= 15 && frame[0] != kTimeStampCommand &&
      SourceCallsign(frame).find(kSatelliteCallsign) != std::string::npos) {
    emit satelliteFrameRefused(static_cast<qsizetype>(frame.size()), overlong);
  }
  if (accepted != StreamFrameOutcome::Stored) return;
  // One reading of the clock gives both the capture's millisecond count and
  // the stored text, so that a capture read back shows the same stamp.
  const std::int64_t ms = clock_.UtcMilliseconds();
  const std::uint64_t generation = generation_;
  // The bytes are lent to the slots for the length of the call, not copied.
  emit frameAccepted(QByteArray::fromRawData(reinterpret_cast<const char*>(frame.data()), static_cast<qsizetype>(frame.size())),
                     ms);
  if (session_ == nullptr || generation != generation_) return;
  switch (StoreAcceptedFrame(*session_, frame, FormatUtcMilliseconds(ms), counts_)) {
    case StreamFrameOutcome::Stored:
    case StreamFrameOutcome::StoredTooManyTokens:
      emit frameStored(session_->FrameCount());
      break;
    case StreamFrameOutcome::DroppedStoreFull:
      emit storeFull();
      break;
    case StreamFrameOutcome::DroppedLength:
    case StreamFrameOutcome::DroppedForeign:
      break;
  }
}

}  // namespace qz7rv
