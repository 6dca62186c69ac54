#include "sources/tcp_frame_client.h"

#include "model/ansi_text.h"
#include "sources/decode_result.h"

namespace qz7rv {

TcpFrameClient::TcpFrameClient(Session& session, QObject* parent) : TcpFrameClient(session, UtcClock(), parent) {}

TcpFrameClient::TcpFrameClient(Session& session, UtcClock clock, QObject* parent)
    : QObject(parent), session_(session), clock_(std::move(clock)), socket_(this) {
  socket_.setObjectName(QStringLiteral("Winsock1"));
  connect(&socket_, &QTcpSocket::readyRead, this, &TcpFrameClient::OnReadyRead);
  connect(&socket_, &QTcpSocket::errorOccurred, this, &TcpFrameClient::OnError);
  // Bytes still buffered when the server hangs up are frames like any other.
  connect(&socket_, &QTcpSocket::disconnected, this, &TcpFrameClient::OnReadyRead);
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
  Restart();
  session_.FrameCount = 0;
  socket_.connectToHost(remoteHost_.trimmed(), static_cast<quint16>(remotePort_));
  return true;
}

void TcpFrameClient::Close() { Restart(); }

void TcpFrameClient::Restart() {
  ++generation_;
  socket_.abort();
  deframer_.Reset();  // a frame cut short by the old connection never joins the new one
  peerClosed_ = false;
  failed_ = false;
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
  if (error == QAbstractSocket::RemoteHostClosedError) {
    peerClosed_ = true;
  } else {
    failed_ = true;
  }
}

void TcpFrameClient::OnReadyRead() {
  // A frameStored slot that runs the event loop must not start a second read
  // inside this one: the read in progress takes whatever has come meanwhile.
  if (reading_) return;
  reading_ = true;
  const std::uint64_t generation = generation_;
  while (generation == generation_ && socket_.bytesAvailable() > 0) {
    const QByteArray data = socket_.readAll();
    counts_.bytesReceived += data.size();
    deframer_.Feed(std::span(reinterpret_cast<const std::uint8_t*>(data.constData()), static_cast<std::size_t>(data.size())),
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
  const auto stamp = [this] { return Utf8ToAnsi(clock_.UtcTimeStamp().toStdString()) + " UTC"; };
  switch (StoreStreamFrame(session_, frame, overlong, stamp, counts_)) {
    case StreamFrameOutcome::Stored:
    case StreamFrameOutcome::StoredTooManyTokens:
      emit frameStored(session_.FrameCount);
      break;
    case StreamFrameOutcome::DroppedStoreFull:
      emit statusMessage(QString::fromLatin1(kStoreFullMessage));
      break;
    case StreamFrameOutcome::DroppedLength:
    case StreamFrameOutcome::DroppedForeign:
      break;
  }
}

}  // namespace qz7rv
