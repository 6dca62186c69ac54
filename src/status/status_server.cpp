#include "status/status_server.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QPointer>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include "status/status_render.h"

namespace qz7rv {

namespace {

using Status = QHttpServerResponder::StatusCode;

QByteArray Bytes(const std::string& text) { return QByteArray::fromStdString(text); }

void Answer(QHttpServerResponder& responder, const QByteArray& body, const QByteArray& type, Status status,
            const QByteArray& allow = {}) {
  // Nothing of the page may come from elsewhere or run: it has no script.
  const QByteArray policy = "default-src 'none'; style-src 'unsafe-inline'; img-src data:; frame-ancestors 'none'";
  if (allow.isEmpty()) {
    responder.write(body,
                    {{"Content-Type", type},
                     {"Cache-Control", "no-store"},
                     {"X-Content-Type-Options", "nosniff"},
                     {"Referrer-Policy", "no-referrer"},
                     {"Content-Security-Policy", policy}},
                    status);
  } else {
    responder.write(body, {{"Content-Type", type}, {"Allow", allow}, {"Cache-Control", "no-store"}}, status);
  }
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
  // Before the HTTP server reads: a request that has grown too long ends
  // its connection.
  connect(socket, &QTcpSocket::readyRead, socket, [socket, idle] {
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
  bind(tcp_);
  return true;
}

bool StatusServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
  QHttpServerResponder responder = makeResponder(request, socket);
  // A client that says it is done gets its answer and the end of the connection.
  const bool last = request.value("Connection").toLower().contains("close");
  const auto done = qScopeGuard([socket, last] {
    if (last) socket->disconnectFromHost();
  });
  const QString path = request.url().path(QUrl::FullyEncoded);
  const bool known = path == QLatin1String("/") || path == QLatin1String("/metrics") ||
                     path == QLatin1String("/status.json");
  if (!known) {
    Answer(responder, "not found\n", kTextType, Status::NotFound);
    return true;
  }
  if (request.method() != QHttpServerRequest::Method::Get) {
    Answer(responder, "only GET\n", kTextType, Status::MethodNotAllowed, "GET");
    return true;
  }
  int channel = kDefaultChartChannel;
  if (path == QLatin1String("/")) {
    const QUrlQuery query(request.url());
    if (query.hasQueryItem(QStringLiteral("channel"))) {
      const auto chosen = ChartChannelFromQuery(query.queryItemValue(QStringLiteral("channel")).toStdString());
      if (!chosen) {
        Answer(responder, "channel is a number from 0 to 12\n", kTextType, Status::BadRequest);
        return true;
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
  return true;
}

void StatusServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
  QHttpServerResponder responder = makeResponder(request, socket);
  Answer(responder, "not found\n", kTextType, Status::NotFound);
}

}  // namespace qz7rv
