#pragma once

#include <QAbstractHttpServer>
#include <QHostAddress>
#include <QHttpServerResponder>
#include <QString>
#include <QTcpServer>

#include <chrono>
#include <functional>

#include "status/status_snapshot.h"

namespace qz7rv {

// Accepts the status server's connections within bounds: at most
// kMostConnections open at once (a connection beyond them is closed at
// once), each closed after kIdleTimeout without a byte from its peer, after
// kLongestConnection in all, and as soon as more than kMostRequestBytes of a
// request wait unanswered (the HTTP server reads each request only once it
// is whole, so that no request can grow without bound). A request with more
// than kMostHeaderLines header lines is answered 431 before the HTTP server
// sees it. A client that says "Connection: close" has its connection closed
// once its answer is sent.
class GuardedTcpServer : public QTcpServer {
  Q_OBJECT
 public:
  static constexpr int kMostConnections = 32;
  static constexpr qint64 kMostRequestBytes = 16 * 1024;
  // Header lines of a request, the request line not counted; one more is
  // answered 431 and the connection closed.
  static constexpr int kMostHeaderLines = 64;
  static constexpr std::chrono::milliseconds kIdleTimeout{15000};
  static constexpr std::chrono::milliseconds kLongestConnection{300000};

  explicit GuardedTcpServer(QObject* parent = nullptr) : QTcpServer(parent) {}
  // For tests: a shorter idle time.
  void SetIdleTimeout(std::chrono::milliseconds timeout) { idleTimeout_ = timeout; }
  int openConnections() const { return open_; }

 protected:
  void incomingConnection(qintptr descriptor) override;

 private:
  int open_ = 0;
  std::chrono::milliseconds idleTimeout_ = kIdleTimeout;
};

// The recorder's read-only status server: GET / (the status page, with
// ?channel=N for the chart), GET /metrics (Prometheus) and GET
// /status.json. Any other method is answered 405, any other path 404. Every answer is made
// from a snapshot of the state taken when the request is whole, on the
// event loop, in one short step.
class StatusServer : public QAbstractHttpServer {
  Q_OBJECT
 public:
  using SnapshotSource = std::function<StatusSnapshot(int chartChannel)>;

  explicit StatusServer(SnapshotSource source, QObject* parent = nullptr);

  // Listens at host:port (a numeric address, or "localhost"); false with
  // the reason in `error`.
  bool Listen(const QString& host, quint16 port, QString& error);
  quint16 port() const { return tcp_->serverPort(); }
  GuardedTcpServer& tcpServer() { return *tcp_; }

 protected:
  // The HTTP server's calls for a whole request, whose form changed with
  // Qt 6.5 and again with Qt 6.8; each hands the request to Respond().
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
  bool handleRequest(const QHttpServerRequest& request, QHttpServerResponder& responder) override;
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
  void missingHandler(const QHttpServerRequest& request, QHttpServerResponder& responder) override;
#else
  void missingHandler(const QHttpServerRequest& request, QHttpServerResponder&& responder) override;
#endif
#else
  bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
  void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;
#endif

 private:
  void Respond(const QHttpServerRequest& request, QHttpServerResponder& responder);

  SnapshotSource source_;
  GuardedTcpServer* tcp_;
};

}  // namespace qz7rv
