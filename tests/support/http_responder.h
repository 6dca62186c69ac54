#pragma once

// A small HTTP/1.1 server on the loopback interface for tests of the
// telemetry submission: it keeps every request it is sent and answers each
// as the test says (a status and a body, no answer at all, or a hang-up).
// With a TLS configuration it speaks https.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qz7rv::testing {

class HttpResponder {
 public:
  struct Request {
    QByteArray method;
    QByteArray path;
    QMap<QByteArray, QByteArray> headers;  // names in lower case
    QByteArray body;
    // The form's fields, decoded.
    QString Field(const QString& name) const {
      QUrlQuery form(QString::fromUtf8(body));
      return form.queryItemValue(name, QUrl::FullyDecoded);
    }
  };
  struct Answer {
    int status = 200;
    QByteArray body = "{}";
    bool silent = false;  // never answers (the client times out)
    bool hangUp = false;  // closes the connection without a word
    QList<QPair<QByteArray, QByteArray>> headers = {};  // more header lines
    qint64 generatedBody = 0;  // a body of this many bytes, made as it is sent, in place of body
  };

  // Bytes of generated bodies written to the sockets so far.
  qint64 generatedBytesWritten = 0;

  std::function<Answer(const Request&)> answer = [](const Request&) { return Answer{}; };
  std::vector<Request> requests;

  explicit HttpResponder(std::optional<QSslConfiguration> tls = std::nullopt) {
    if (tls) {
      auto ssl = std::make_unique<QSslServer>();
      ssl->setSslConfiguration(*tls);
      server_ = std::move(ssl);
    } else {
      server_ = std::make_unique<QTcpServer>();
    }
    QObject::connect(server_.get(), &QTcpServer::pendingConnectionAvailable, [this] { Accept(); });
  }

  bool Listen(quint16 port = 0) { return server_->listen(QHostAddress::LocalHost, port); }
  void Close() { server_->close(); }
  quint16 port() const { return server_->serverPort(); }
  QString Url(const QString& scheme = "http", const QString& path = "/api/telemetry/") const {
    return scheme + "://127.0.0.1:" + QString::number(port()) + path;
  }
  // Connections still open here. A client's close is seen after the last
  // bytes it sent were read: none open means every request it wrote is in
  // `requests`.
  int OpenConnections() const {
    return static_cast<int>(std::count_if(sockets_.begin(), sockets_.end(), [](const QPointer<QTcpSocket>& socket) {
      return socket && socket->state() == QAbstractSocket::ConnectedState;
    }));
  }

 private:
  struct Connection {
    QPointer<QTcpSocket> socket;
    QByteArray buffer;
  };

  void Accept() {
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
      auto connection = std::make_shared<Connection>();
      connection->socket = socket;
      std::erase_if(sockets_, [](const QPointer<QTcpSocket>& gone) { return gone.isNull(); });
      sockets_.emplace_back(socket);
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, connection] { Read(*connection); });
      QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
  }

  void Read(Connection& c) {
    if (!c.socket) return;
    c.buffer += c.socket->readAll();
    for (;;) {
      const qsizetype headerEnd = c.buffer.indexOf("\r\n\r\n");
      if (headerEnd < 0) return;
      Request request;
      const QList<QByteArray> lines = c.buffer.left(headerEnd).split('\n');
      const QList<QByteArray> first = lines.front().trimmed().split(' ');
      request.method = first.value(0);
      request.path = first.value(1);
      for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0) request.headers[lines[i].left(colon).trimmed().toLower()] = lines[i].mid(colon + 1).trimmed();
      }
      const qsizetype length = request.headers.value("content-length", "0").toLongLong();
      if (c.buffer.size() < headerEnd + 4 + length) return;
      request.body = c.buffer.mid(headerEnd + 4, length);
      c.buffer.remove(0, headerEnd + 4 + length);
      requests.push_back(request);
      const Answer a = answer(request);
      if (a.hangUp) {
        c.socket->abort();
        return;
      }
      if (a.silent) continue;
      QByteArray head = "HTTP/1.1 " + QByteArray::number(a.status) + " Status\r\nContent-Type: text/plain\r\n";
      for (const auto& [name, value] : a.headers) head += name + ": " + value + "\r\n";
      if (a.generatedBody > 0) {
        c.socket->write(head + "Content-Length: " + QByteArray::number(a.generatedBody) + "\r\n\r\n");
        Generate(c.socket, a.generatedBody);
        return;  // nothing more is read from a connection this busy
      }
      c.socket->write(head + "Content-Length: " + QByteArray::number(a.body.size()) + "\r\n\r\n" + a.body);
    }
  }

  // Writes a body of `size` bytes a piece at a time as the socket takes it,
  // so that a body of any size costs the test no memory.
  void Generate(QTcpSocket* socket, qint64 size) {
    auto left = std::make_shared<qint64>(size);
    auto more = [this, socket, left] {
      static const QByteArray piece(64 * 1024, 'x');
      while (*left > 0 && socket->bytesToWrite() < 4 * piece.size()) {
        const qint64 n = std::min<qint64>(*left, piece.size());
        socket->write(piece.constData(), n);
        *left -= n;
        generatedBytesWritten += n;
      }
    };
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
    more();
  }

  std::unique_ptr<QTcpServer> server_;
  std::vector<QPointer<QTcpSocket>> sockets_;
};

}  // namespace qz7rv::testing
