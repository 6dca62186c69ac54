#pragma once

#include <QObject>
#include <QString>
#include <QTcpSocket>

#include <cstdint>
#include <optional>
#include <span>

#include "model/telemetry.h"
#include "decoders/connection_state.h"
#include "decoders/kiss.h"
#include "decoders/stream_frame.h"
#include "live/utc_clock.h"

namespace qz7rv {

// Live frames from a KISS server. Every byte received goes through the KISS
// de-framer, so frames survive any cutting of the stream into reads. A frame
// is taken when it decodes to exactly one telemetry frame of the satellite
// (87 bytes, source callsign holding QZ7RV): it is stamped with its UTC
// arrival in milliseconds, announced (frameAccepted, for the capture file)
// and then stored, with that stamp as "YYYY-MM-DD HH:MM:SS.mmm UTC", the
// very text the KISS decoder makes of the capture's time-stamp frame.
// Nothing reconnects by itself: a lost or failed connection shows in State()
// and in connectionEnded() until the next Connect(), Reconnect() or Close().
class TcpFrameClient : public QObject {
  Q_OBJECT

 public:
  // The most read from the socket in one pass of the event loop.
  static constexpr qint64 kReadSlice = 64 * 1024;

  explicit TcpFrameClient(Session& session, QObject* parent = nullptr);
  TcpFrameClient(Session& session, UtcClock clock, QObject* parent = nullptr);
  // A client that stores nothing (the recorder): frames are only announced.
  explicit TcpFrameClient(UtcClock clock, QObject* parent = nullptr);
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
  // Connects again after a lost or failed connection: as Connect(), but the
  // frames go on from the session's FrameCount.
  bool Reconnect();

  // Closes the connection at once; the state becomes 0 ("Closed").
  void Close();

  // The state number 0 to 9: 0 closed, 4 resolving host, 6 connecting,
  // 7 connected, 8 the server closed the connection, 9 an error (both kept
  // until the next Connect() or Close()).
  int State() const;
  QString StateText() const { return QString::fromLatin1(ConnectionStateText(State())); }
  std::optional<LampColour> Lamp() const { return ConnectionLampColour(State()); }

  // The socket's text for the latest failure ("Connection refused"), kept until the next connect.
  const QString& LastError() const { return lastError_; }

  const TcpFrameCounts& Counts() const { return counts_; }
  const UtcClock& Clock() const { return clock_; }
  QTcpSocket& Socket() { return socket_; }

 signals:
  // Every frame taken, before it is stored (also when the store is full):
  // its decoded bytes, command byte first, and its arrival in milliseconds
  // since 1970-01-01 UTC. The bytes are valid only during the call (a slot
  // that keeps them makes a copy, as any QByteArray copy does); connect
  // directly. A slot must not delete the client.
  void frameAccepted(const QByteArray& frame, qint64 utcMilliseconds);
  // After every stored frame; frameNumber is the record it went to (FrameCount).
  // A burst of frames gives a burst of these within one event-loop pass. A
  // slot may call Close() or Connect(); it must not delete the client.
  void frameStored(int frameNumber);
  // A frame was taken while the store held 10000 frames: it was not stored.
  void storeFull();
  // A frame from the satellite (source callsign holding QZ7RV) that is no
  // telemetry frame, for its length: passed over. `length` counts the decoded
  // bytes, command byte first; overlong frames had more than 511.
  void satelliteFrameRefused(qsizetype length, bool overlong);
  // A text for the status line: "no TCP server configured".
  void statusMessage(const QString& text);
  // The connection failed or the server ended it (state 9 or 8), once per
  // Connect() or Reconnect(); never for Close(). Frames the server sent
  // before it hung up have been handled by then.
  void connectionEnded();

 private:
  bool StartConnecting();
  void OnReadyRead();
  void OnError(QAbstractSocket::SocketError error);
  void OnDisconnected();
  void ReportEnded();
  void HandleFrame(std::span<const std::uint8_t> frame, bool overlong);
  void Restart();

  Session* session_;  // null: frames are not stored
  UtcClock clock_;
  QTcpSocket socket_;
  KissDeframer deframer_;
  QString remoteHost_;
  int remotePort_ = 0;
  bool peerClosed_ = false;
  bool failed_ = false;
  bool reading_ = false;
  bool endReported_ = false;
  bool closing_ = false;
  QString lastError_;
  std::uint64_t generation_ = 0;  // raised by every Connect() and Close()
  TcpFrameCounts counts_;
};

inline constexpr const char* kNoTcpServerMessage = "no TCP server configured";

}  // namespace qz7rv
