#pragma once

#include <QObject>
#include <QString>
#include <QTcpSocket>

#include <cstdint>
#include <optional>
#include <span>

#include "model/telemetry.h"
#include "sources/connection_state.h"
#include "sources/kiss_deframer.h"
#include "sources/stream_frame.h"
#include "sources/utc_clock.h"

namespace qz7rv {

// Live frames from a KISS server. Every byte received goes through the KISS
// de-framer, so frames survive any cutting of the stream into reads. A frame
// is stored when it decodes to exactly one telemetry frame of the satellite
// (87 bytes, source callsign holding QZ7RV), time-stamped with its UTC
// arrival. Nothing reconnects by itself: a lost or failed connection shows in
// State() until the next Connect() or Close().
class TcpFrameClient : public QObject {
  Q_OBJECT

 public:
  explicit TcpFrameClient(Session& session, QObject* parent = nullptr);
  TcpFrameClient(Session& session, UtcClock clock, QObject* parent = nullptr);
  ~TcpFrameClient() override;

  // The server, as the configuration gives it; used by the next Connect().
  void SetRemoteHost(const QString& host) { remoteHost_ = host; }
  void SetRemotePort(int port) { remotePort_ = port; }
  const QString& RemoteHost() const { return remoteHost_; }
  int RemotePort() const { return remotePort_; }

  // True when a host and a port from 1 to 65535 are set.
  bool HasServer() const;

  // Drops any connection, sets the session's FrameCount to 0 and starts
  // connecting to RemoteHost():RemotePort(). Without a server configured
  // nothing changes, statusMessage() says "no TCP server configured" and the
  // result is false.
  bool Connect();
  bool Connect(const QString& host, int port);

  // Closes the connection at once; the state becomes 0 ("Closed").
  void Close();

  // The state number 0 to 9: 0 closed, 4 resolving host, 6 connecting,
  // 7 connected, 8 the server closed the connection, 9 an error (both kept
  // until the next Connect() or Close()).
  int State() const;
  QString StateText() const { return QString::fromLatin1(ConnectionStateText(State())); }
  std::optional<LampColour> Lamp() const { return ConnectionLampColour(State()); }

  const TcpFrameCounts& Counts() const { return counts_; }
  const UtcClock& Clock() const { return clock_; }
  QTcpSocket& Socket() { return socket_; }

 signals:
  // After every stored frame; frameNumber is the record it went to (FrameCount).
  // A burst of frames gives a burst of these within one event-loop pass. A
  // slot may call Close() or Connect(); it must not delete the client.
  void frameStored(int frameNumber);
  // A text for the status line: "no TCP server configured", "frame store full (10000 frames)".
  void statusMessage(const QString& text);

 private:
  void OnReadyRead();
  void OnError(QAbstractSocket::SocketError error);
  void HandleFrame(std::span<const std::uint8_t> frame, bool overlong);
  void Restart();

  Session& session_;
  UtcClock clock_;
  QTcpSocket socket_;
  KissDeframer deframer_;
  QString remoteHost_;
  int remotePort_ = 0;
  bool peerClosed_ = false;
  bool failed_ = false;
  bool reading_ = false;
  std::uint64_t generation_ = 0;  // raised by every Connect() and Close()
  TcpFrameCounts counts_;
};

inline constexpr const char* kNoTcpServerMessage = "no TCP server configured";

}  // namespace qz7rv
