#include "status/status_server.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
#include <QHttpHeaders>
#endif
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <initializer_list>
#include <memory>
#include <utility>

#include "status/status_render.h"

namespace qz7rv {

namespace {

using Status = QHttpServerResponder::StatusCode;

QByteArray Bytes(const std::string& text) { return QByteArray::fromStdString(text); }

// Writes a whole answer with the given header fields.
void Write(QHttpServerResponder& responder, const QByteArray& body,
           std::initializer_list<std::pair<QByteArray, QByteArray>> fields, Status status) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
  QHttpHeaders headers;
  for (const auto& [name, value] : fields) headers.append(name, value);
  responder.write(body, headers, status);
#else
  responder.write(body, fields, status);
#endif
}

void Answer(QHttpServerResponder& responder, const QByteArray& body, const QByteArray& type, Status status,
            const QByteArray& allow = {}) {
  // Nothing of the page may come from elsewhere or run: it has no script.
  const QByteArray policy = "default-src 'none'; style-src 'unsafe-inline'; img-src data:; frame-ancestors 'none'";
  if (allow.isEmpty()) {
    Write(responder, body,
          {{"Content-Type", type},
           {"Cache-Control", "no-store"},
           {"X-Content-Type-Options", "nosniff"},
           {"Referrer-Policy", "no-referrer"},
           {"Content-Security-Policy", policy}},
          status);
  } else {
    Write(responder, body, {{"Content-Type", type}, {"Allow", allow}, {"Cache-Control", "no-store"}}, status);
  }
}

// Whether a request's head (its lines before the first empty one) has a
// Connection header field naming "close".
bool AsksToClose(const QByteArray& head) {
  for (const QByteArray& line : head.split('\n')) {
    const qsizetype colon = line.indexOf(':');
    if (colon < 0 || line.left(colon).trimmed().toLower() != "connection") continue;
    for (const QByteArray& token : line.mid(colon + 1).split(',')) {
      if (token.trimmed().toLower() == "close") return true;
    }
  }
  return false;
}

const QByteArray kTextType = "text/plain; charset=utf-8";

}  // namespace

void GuardedTcpServer::incomingConnection(qintptr descriptor) {
  auto* socket = new QTcpSocket(this);
  if (!socket->setSocketDescriptor(descriptor)) {
    delete socket;
    return;
  }
  if (open_ >= kMostConnections) {
    socket->abort();
    socket->deleteLater();
    return;
  }
  ++open_;
  connect(socket, &QObject::destroyed, this, [this] { --open_; });
  // The socket goes when its peer goes, whoever else looks after it.
  connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  auto* idle = new QTimer(socket);
  idle->setSingleShot(true);
  idle->setInterval(idleTimeout_);
  connect(idle, &QTimer::timeout, socket, &QTcpSocket::abort);
  idle->start();
  QTimer::singleShot(kLongestConnection, socket, &QTcpSocket::abort);
  // A client that asked to close gets its answer, then the end of the
  // connection: the HTTP server writes each answer whole, so the first time
  // nothing is left to send after that request, the answer is out.
  auto closeWhenSent = std::make_shared<bool>(false);
  connect(socket, &QTcpSocket::bytesWritten, socket, [socket, closeWhenSent] {
    if (*closeWhenSent && socket->bytesToWrite() == 0) socket->disconnectFromHost();
  });
  // Before the HTTP server reads: a request that has grown too long ends
  // its connection.
  connect(socket, &QTcpSocket::readyRead, socket, [socket, idle, closeWhenSent] {
    if (socket->bytesAvailable() > kMostRequestBytes) {
      socket->abort();
      return;
    }
    // Header lines are counted before the HTTP server sees them: they are
    // the lines before the first empty one.
    const QByteArray pending = socket->peek(socket->bytesAvailable());
    const qsizetype end = pending.indexOf("\r\n\r\n");
    if (QByteArrayView(pending).first(end < 0 ? pending.size() : end).count("\r\n") > kMostHeaderLines) {
      socket->readAll();  // nothing of it reaches the HTTP server
      socket->write("HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      socket->disconnectFromHost();
      return;
    }
    if (end >= 0 && AsksToClose(pending.left(end))) *closeWhenSent = true;
    idle->start();
  });
  addPendingConnection(socket);
  emit newConnection();
}

StatusServer::StatusServer(SnapshotSource source, QObject* parent)
    : QAbstractHttpServer(parent), source_(std::move(source)), tcp_(new GuardedTcpServer(this)) {}

bool StatusServer::Listen(const QString& host, quint16 port, QString& error) {
  QHostAddress address;
  if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) {
    address = QHostAddress(QHostAddress::LocalHost);
  } else if (!address.setAddress(host)) {
    error = QStringLiteral("%1 is not a numeric address (or localhost)").arg(host);
    return false;
  }
  // A burst of connections waits for the event loop rather than being dropped.
  tcp_->setListenBacklogSize(GuardedTcpServer::kMostConnections * 4);
  if (!tcp_->listen(address, port)) {
    error = tcp_->errorString();
    return false;
  }
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
  if (!bind(tcp_)) {
    error = QStringLiteral("the HTTP server cannot take the listening socket");
    return false;
  }
#else
  bind(tcp_);
#endif
  return true;
}

#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
bool StatusServer::handleRequest(const QHttpServerRequest& request, QHttpServerResponder& responder) {
  Respond(request, responder);
  return true;
}

#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
void StatusServer::missingHandler(const QHttpServerRequest&, QHttpServerResponder& responder) {
#else
void StatusServer::missingHandler(const QHttpServerRequest&, QHttpServerResponder&& responder) {
#endif
  Answer(responder, "not found\n", kTextType, Status::NotFound);
}
#else
bool StatusServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
  QHttpServerResponder responder = makeResponder(request, socket);
  Respond(request, responder);
  return true;
}

void StatusServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
  QHttpServerResponder responder = makeResponder(request, socket);
  Answer(responder, "not found\n", kTextType, Status::NotFound);
}
#endif

void StatusServer::Respond(const QHttpServerRequest& request, QHttpServerResponder& responder) {
  const QString path = request.url().path(QUrl::FullyEncoded);
  const bool known = path == QLatin1String("/") || path == QLatin1String("/metrics") ||
                     path == QLatin1String("/status.json");
  if (!known) {
    Answer(responder, "not found\n", kTextType, Status::NotFound);
    return;
  }
  if (request.method() != QHttpServerRequest::Method::Get) {
    Answer(responder, "only GET\n", kTextType, Status::MethodNotAllowed, "GET");
    return;
  }
  int channel = kDefaultChartChannel;
  if (path == QLatin1String("/")) {
    const QUrlQuery query(request.url());
    if (query.hasQueryItem(QStringLiteral("channel"))) {
      const auto chosen = ChartChannelFromQuery(query.queryItemValue(QStringLiteral("channel")).toStdString());
      if (!chosen) {
        Answer(responder, "channel is a number from 0 to 12\n", kTextType, Status::BadRequest);
        return;
      }
      channel = *chosen;
    }
  }
  const StatusSnapshot snapshot = source_(channel);
  if (path == QLatin1String("/")) {
    Answer(responder, Bytes(StatusPageHtml(snapshot)), "text/html; charset=utf-8", Status::Ok);
  } else if (path == QLatin1String("/metrics")) {
    Answer(responder, Bytes(MetricsText(snapshot)), "text/plain; version=0.0.4; charset=utf-8", Status::Ok);
  } else {
    Answer(responder, Bytes(StatusJson(snapshot)), "application/json", Status::Ok);
  }
}

}  // namespace qz7rv
