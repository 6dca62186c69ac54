#include "submit/sids_submitter.h"

#include <QFile>
#include <QIODevice>
#include <QLocale>
#include <QTimeZone>
#include <QNetworkReply>
#include <QNetworkProxyFactory>
#include <QNetworkRequest>

#include <algorithm>
#include <cstring>

#include "decoders/time_stamp_frame.h"
#include "live/utc_clock.h"
#include "program_version.h"

namespace qz7rv {

namespace {

// The first line of an answer, as a line of the log can hold it.
QString FirstLine(const QByteArray& body) {
  QString line = QString::fromUtf8(body.left(body.indexOf('\n') < 0 ? body.size() : body.indexOf('\n'))).trimmed();
  for (QChar& c : line)
    if (!c.isPrint()) c = QLatin1Char(' ');
  if (line.size() > 200) line = line.left(200) + QStringLiteral("...");
  return line;
}

QString SecondsText(std::chrono::milliseconds delay) {
  return QString::fromStdString(DurationText(delay.count()));
}

// A request body that can be read once and never again. The network layer
// sends a request once more on a new connection when the server closed the
// old one without answering, if it can read the body again: the server may
// have kept the frame before closing, so every attempt is one POST and a
// second one is a new attempt of the submitter's own.
class OneShotBody : public QIODevice {
 public:
  OneShotBody(QByteArray body, QObject* parent) : QIODevice(parent), body_(std::move(body)) {
    open(QIODevice::ReadOnly);
  }
  bool isSequential() const override { return true; }
  bool reset() override { return false; }
  qint64 bytesAvailable() const override { return body_.size() - position_ + QIODevice::bytesAvailable(); }

 protected:
  qint64 readData(char* data, qint64 maxSize) override {
    const qint64 n = std::min(maxSize, static_cast<qint64>(body_.size()) - position_);
    if (n <= 0) return -1;
    std::memcpy(data, body_.constData() + position_, static_cast<std::size_t>(n));
    position_ += n;
    return n;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  QByteArray body_;
  qint64 position_ = 0;
};

// Which proxy a request goes through: what the application's settings say
// (none, unless the program set one), with "no proxy" answered as "the
// application's default", which comes to the same: the socket asks those
// settings again when it connects. Qt 6.4 opens a connection that has no
// proxy at all unbuffered and reads each answer's status line and headers
// from it one byte per system call (about 70 for a short answer); one whose
// proxy is left to the default is buffered and read in blocks.
class BlockReadingProxies : public QNetworkProxyFactory {
 public:
  QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override {
    QList<QNetworkProxy> proxies = QNetworkProxyFactory::proxyForQuery(query);
    if (proxies.isEmpty() || proxies.front().type() == QNetworkProxy::NoProxy)
      return {QNetworkProxy(QNetworkProxy::DefaultProxy)};
    return proxies;
  }
};

}  // namespace

struct SidsSubmitter::Attempt {
  QueuedFrame frame;
  std::uint64_t order = 0;  // in the order frames were handed out
  QNetworkReply* reply = nullptr;
  std::int64_t deadline = 0;  // of the steady clock
  bool timedOut = false;
  bool cutOff = false;  // the answer's body went past kAnswerBodyLimit
  QByteArray body;
  std::list<std::unique_ptr<Attempt>>::iterator self;
};

SidsSubmitter::SidsSubmitter(QNetworkAccessManager& network, QUrl url, const StationIdentity& station,
                             FrameQueue& queue, QObject* parent)
    : QObject(parent),
      network_(network),
      url_(std::move(url)),
      form_(station, QLatin1String(kProgramVersion)),
      queue_(queue) {
  if (network_.proxyFactory() == nullptr) network_.setProxyFactory(new BlockReadingProxies);
  answerTimer_.setSingleShot(true);
  retryTimer_.setSingleShot(true);
  refusalTimer_.setSingleShot(true);
  connect(&answerTimer_, &QTimer::timeout, this, &SidsSubmitter::OnAnswerTimeout);
  connect(&retryTimer_, &QTimer::timeout, this, &SidsSubmitter::OnRetryDue);
  connect(&refusalTimer_, &QTimer::timeout, this, &SidsSubmitter::FlushRefusals);
  // The queue may hold frames back until its cursor is on disk; the thread
  // that puts it there says so, and the frames go on here.
  queue_.SetWake([this] { QMetaObject::invokeMethod(this, &SidsSubmitter::Poke, Qt::QueuedConnection); });
}

SidsSubmitter::~SidsSubmitter() {
  queue_.SetWake(nullptr);
  Stop();
}

void SidsSubmitter::KeepOutageIn(const std::string& path) {
  keptOutage_.emplace(path, ServerName().toStdString());
  const std::optional<std::int64_t> began = keptOutage_->Load();
  if (!began) return;
  // Kept as wall time, which outlives the run; lengths go on in steady time.
  const std::int64_t now = Now();
  outage_.Resume(now - (WallUtcMilliseconds() - *began), now);
  outageFromBefore_ = true;
}

void SidsSubmitter::SaveOutage() {
  if (!keptOutage_) return;
  const std::optional<std::int64_t> began = outage_.began();
  const std::string problem =
      keptOutage_->Save(began ? std::optional<std::int64_t>(WallUtcMilliseconds() - (Now() - *began)) : std::nullopt);
  if (!problem.empty()) emit report(ServerName() + QStringLiteral(": ") + QString::fromStdString(problem));
}

void SidsSubmitter::SetRetryDelays(std::chrono::milliseconds first, std::chrono::milliseconds longest) {
  firstRetryDelay_ = first;
  longestRetryDelay_ = longest;
  retryDelay_ = first;
}

QString SidsSubmitter::ServerName(const QUrl& url) {
  return url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

std::optional<std::chrono::milliseconds> SidsSubmitter::RetryAfter(const QByteArray& value, const QDateTime& now) {
  const QByteArray text = value.trimmed();
  if (text.isEmpty()) return std::nullopt;
  bool isNumber = false;
  const qlonglong seconds = text.toLongLong(&isNumber);
  if (isNumber) {
    if (seconds < 0) return std::nullopt;
    // Anything past a day is as good as a day: the backoff caps it anyway.
    return std::chrono::milliseconds(std::min<qlonglong>(seconds, 86400) * 1000);
  }
  // An HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT"), always in GMT.
  QString date = QString::fromLatin1(text);
  if (!date.endsWith(QLatin1String(" GMT"))) return std::nullopt;
  date.chop(4);
  const QDateTime when = QLocale::c().toDateTime(date, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss"));
  if (!when.isValid()) return std::nullopt;
  const QDateTime utc(when.date(), when.time(), QTimeZone::utc());
  const qint64 wait = now.msecsTo(utc);
  return std::chrono::milliseconds(std::clamp<qint64>(wait, 0, 86400000));
}

std::int64_t SidsSubmitter::Now() { return SteadyMilliseconds(); }

void SidsSubmitter::Poke() {
  if (givenUp_) return;
  Fill();
}

void SidsSubmitter::Abandon(Attempt& attempt) {
  QNetworkReply* reply = attempt.reply;
  reply->disconnect(this);
  reply->abort();
  reply->deleteLater();
}

void SidsSubmitter::Stop() {
  retryTimer_.stop();
  answerTimer_.stop();
  // Not done: those frames go once more next time.
  std::list<std::unique_ptr<Attempt>> abandoned;
  abandoned.swap(inFlight_);
  for (const auto& attempt : abandoned) Abandon(*attempt);
  again_.clear();
  probing_ = false;
  FlushRefusals();
}

void SidsSubmitter::Fill() {
  if (givenUp_ || retryTimer_.isActive()) return;
  const std::size_t window = probing_ ? 1 : std::max<std::size_t>(1, queue_.Window());
  while (inFlight_.size() < window) {
    if (!again_.empty()) {
      auto first = again_.begin();
      QueuedFrame frame = std::move(first->second);
      const std::uint64_t order = first->first;
      again_.erase(first);
      Send(std::move(frame), order);
      continue;
    }
    std::optional<QueuedFrame> frame = queue_.Next();
    for (const std::string& notice : queue_.TakeNotices())
      emit report(ServerName() + QStringLiteral(": ") + QString::fromStdString(notice));
    if (!frame) {
      const QString problem = QString::fromStdString(queue_.Problem());
      if (!problem.isEmpty()) {
        // Said once; tried again as any failure is.
        if (problem != lastQueueProblem_) emit report(ServerName() + QStringLiteral(": ") + problem);
        lastQueueProblem_ = problem;
        retryTimer_.start(retryDelay_);
        retryDelay_ = std::min(retryDelay_ * 2, longestRetryDelay_);
        return;
      }
      lastQueueProblem_.clear();
      if (inFlight_.empty() && !queue_.Held()) emit drained();
      return;
    }
    lastQueueProblem_.clear();
    Send(std::move(*frame), handedOut_++);
  }
}

void SidsSubmitter::Send(QueuedFrame frame, std::uint64_t order) {
  if (!request_) {
    QUrl address = url_;
    address.setUserInfo(QString());
    QNetworkRequest request(address);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("qz7rv-decoder/") + QLatin1String(kProgramVersion));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    if (!url_.userName().isEmpty()) {
      const QByteArray credentials = url_.userName(QUrl::FullyDecoded).toUtf8() + ':' +
                                     url_.password(QUrl::FullyDecoded).toUtf8();
      request.setRawHeader("Authorization", "Basic " + credentials.toBase64());
      if (url_.scheme() != QLatin1String("https") && !credentialsWarned_) {
        credentialsWarned_ = true;
        emit report(ServerName() + QStringLiteral(": the user name and password of SIDS_URL go unencrypted over http; "
                                                  "use an https address"));
      }
    }
    if (ssl_) request.setSslConfiguration(*ssl_);
    request_ = request;
  }
  QNetworkRequest request = *request_;
  const QByteArray body = form_.Body(frame.frame, frame.utcMilliseconds);
  request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
  auto attempt = std::make_unique<Attempt>();
  Attempt* a = attempt.get();
  a->frame = std::move(frame);
  a->order = order;
  a->deadline = Now() + answerTimeout_.count();
  auto* upload = new OneShotBody(body, nullptr);
  a->reply = network_.post(request, upload);
  upload->setParent(a->reply);
  a->reply->setReadBufferSize(kAnswerBodyLimit);
  connect(a->reply, &QNetworkReply::readyRead, this, [this, a] { OnAnswerData(a); });
  connect(a->reply, &QNetworkReply::finished, this, [this, a] { OnFinished(a); });
  inFlight_.push_back(std::move(attempt));
  a->self = std::prev(inFlight_.end());
  if (!answerTimer_.isActive()) answerTimer_.start(answerTimeout_);
}

void SidsSubmitter::OnAnswerTimeout() {
  const std::int64_t now = Now();
  // Aborting finishes a reply at once: the replies due are taken first.
  std::vector<QPointer<QNetworkReply>> due;
  for (const auto& attempt : inFlight_) {
    if (attempt->deadline > now) break;
    attempt->timedOut = true;
    due.emplace_back(attempt->reply);
  }
  for (const QPointer<QNetworkReply>& reply : due)
    if (reply) reply->abort();  // finished() follows
  if (!inFlight_.empty()) answerTimer_.start(std::chrono::milliseconds(std::max<std::int64_t>(0, inFlight_.front()->deadline - now)));
}

void SidsSubmitter::OnAnswerData(Attempt* a) {
  QNetworkReply* reply = a->reply;
  a->body += reply->read(kAnswerBodyLimit - a->body.size());
  if (a->body.size() < kAnswerBodyLimit || reply->bytesAvailable() == 0) return;
  // Enough of it to judge: the status line and the start of the body. The
  // rest is never read; closing the connection is cheaper than draining it.
  a->cutOff = true;
  reply->abort();  // finished() follows
}

void SidsSubmitter::OnFinished(Attempt* a) {
  const std::unique_ptr<Attempt> attempt = std::move(*a->self);
  inFlight_.erase(a->self);
  if (inFlight_.empty()) answerTimer_.stop();
  QNetworkReply* reply = attempt->reply;
  reply->disconnect(this);
  reply->deleteLater();
  if (!attempt->cutOff && reply->isOpen()) attempt->body += reply->read(kAnswerBodyLimit - attempt->body.size());
  const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  const int status = statusAttribute.isValid() ? statusAttribute.toInt() : 0;
  const auto failed = [&](const QString& reason, std::optional<std::chrono::milliseconds> serverWait = std::nullopt) {
    // The frame goes again, before any newer one.
    again_.emplace(attempt->order, std::move(attempt->frame));
    Failed(reason, serverWait);
  };
  if (attempt->timedOut) {
    failed(QStringLiteral("no answer within %1").arg(SecondsText(answerTimeout_)));
  } else if (status >= 200 && status <= 299) {
    Delivered(attempt->frame);
  } else if (status >= 300 && status <= 399) {
    const QUrl location = url_.resolved(reply->header(QNetworkRequest::LocationHeader).toUrl());
    failed(QStringLiteral("answer %1, a redirect to %2, which is not followed; correct SIDS_URL")
               .arg(status)
               .arg(reply->hasRawHeader("Location") ? ServerName(location) : QStringLiteral("nowhere")));
  } else if (status == 429 || status == 503) {
    const QString answer = FirstLine(attempt->body);
    // Temporary by definition: the frame waits, as long as the server asks within the backoff's limits.
    failed(QStringLiteral("answer %1%2").arg(status).arg(answer.isEmpty() ? QString() : QStringLiteral(": ") + answer),
           RetryAfter(reply->rawHeader("Retry-After"), QDateTime::currentDateTimeUtc()));
  } else if (status >= 400 && status <= 499) {
    Refused(attempt->frame, status, FirstLine(attempt->body));
  } else if (status != 0) {
    const QString answer = FirstLine(attempt->body);
    failed(QStringLiteral("answer %1%2").arg(status).arg(answer.isEmpty() ? QString() : QStringLiteral(": ") + answer));
  } else if (reply->error() == QNetworkReply::ContentReSendError ||
             reply->error() == QNetworkReply::RemoteHostClosedError) {
    failed(QStringLiteral("the connection was closed without an answer"));
  } else {
    failed(reply->errorString());
  }
  if (!givenUp_) Fill();
}

void SidsSubmitter::Delivered(const QueuedFrame& frame) {
  ++counts_.delivered;
  failuresInARow_ = 0;
  retryDelay_ = firstRetryDelay_;
  probing_ = false;
  if (const auto length = outage_.Succeeded(Now())) {
    emit report(ServerName() + QStringLiteral(": submitting again after ") +
                QString::fromStdString(DurationText(*length)) +
                (outageFromBefore_ ? QStringLiteral(" (failing since before this start)") : QString()));
    SaveOutage();
  }
  outageFromBefore_ = false;
  lastFailure_.clear();
  queue_.Done(frame);
  emit countsChanged();
}

void SidsSubmitter::Refused(const QueuedFrame& frame, int status, const QString& answer) {
  ++counts_.refused;
  failuresInARow_ = 0;
  retryDelay_ = firstRetryDelay_;
  probing_ = false;
  // The server answered: whatever failed before is over.
  if (const auto length = outage_.Succeeded(Now())) {
    emit report(ServerName() + QStringLiteral(": answering again after ") +
                QString::fromStdString(DurationText(*length)) +
                (outageFromBefore_ ? QStringLiteral(" (failing since before this start)") : QString()));
    SaveOutage();
  }
  outageFromBefore_ = false;
  lastRefusal_ = QStringLiteral("frame of %1 refused: %2%3")
                     .arg(QString::fromStdString(FormatUtcMilliseconds(frame.utcMilliseconds)))
                     .arg(status)
                     .arg(answer.isEmpty() ? QString() : QStringLiteral(" ") + answer);
  const std::int64_t now = Now();
  if (!lastRefusalSaid_ || now - *lastRefusalSaid_ >= kRefusalReportInterval.count()) {
    QString line = ServerName() + QStringLiteral(": ") + lastRefusal_;
    if (refusalsUnsaid_ > 0) line += QStringLiteral(" (%1 more refused before it)").arg(refusalsUnsaid_);
    refusalsUnsaid_ = 0;
    lastRefusalSaid_ = now;
    emit report(line);
  } else {
    ++refusalsUnsaid_;
    if (!refusalTimer_.isActive()) refusalTimer_.start(kRefusalReportInterval);
  }
  queue_.Done(frame);
  emit countsChanged();
}

void SidsSubmitter::FlushRefusals() {
  refusalTimer_.stop();
  if (refusalsUnsaid_ == 0) return;
  emit report(ServerName() + QStringLiteral(": %1 more frames refused, the latest: ").arg(refusalsUnsaid_) +
              lastRefusal_);
  refusalsUnsaid_ = 0;
  lastRefusalSaid_ = Now();
}

void SidsSubmitter::Failed(const QString& reason, std::optional<std::chrono::milliseconds> serverWait) {
  probing_ = true;
  lastFailure_ = reason;
  // Another request of a round that failed already: its frame waits with the others.
  if (retryTimer_.isActive()) return;
  ++failuresInARow_;
  const std::int64_t now = Now();
  // A server that says when to come back is heard, within the backoff's limits.
  const std::chrono::milliseconds wait =
      serverWait ? std::clamp(*serverWait, firstRetryDelay_, longestRetryDelay_) : retryDelay_;
  if (outageFromBefore_ && failuresInARow_ == 1) {
    // The first failure after a restart says the failure it goes on with.
    emit report(ServerName() + QStringLiteral(": not submitted (") + reason + QStringLiteral("); trying again in ") +
                SecondsText(wait) + QStringLiteral(", then less often (failing since ") +
                QString::fromStdString(FormatUtcMilliseconds(WallUtcMilliseconds() - outage_.Length(now)).substr(0, 19)) +
                QStringLiteral("Z, before this start)"));
    outage_.Failed(now);
  } else switch (outage_.Failed(now)) {
    case OutageNotice::Say::Began:
      SaveOutage();
      emit report(ServerName() + QStringLiteral(": not submitted (") + reason + QStringLiteral("); trying again in ") +
                  SecondsText(wait) + QStringLiteral(", then less often"));
      break;
    case OutageNotice::Say::StillFailing:
      emit report(ServerName() + QStringLiteral(": still failing after ") +
                  QString::fromStdString(DurationText(outage_.Length(now))) + QStringLiteral(" (") + reason +
                  QStringLiteral(")"));
      break;
    case OutageNotice::Say::Nothing:
      break;
  }
  if (giveUpAfter_ > 0 && failuresInARow_ >= giveUpAfter_) {
    GiveUp();
    return;
  }
  retryTimer_.start(wait);
  retryDelay_ = std::min(retryDelay_ * 2, longestRetryDelay_);
}

void SidsSubmitter::OnRetryDue() { Fill(); }

void SidsSubmitter::GiveUp() {
  givenUp_ = true;
  emit report(ServerName() + QStringLiteral(": given up after %1 failed attempts (").arg(failuresInARow_) +
              lastFailure_ + QStringLiteral(")"));
  // The frames under way or waiting, and every one after them, stay undelivered.
  std::list<std::unique_ptr<Attempt>> abandoned;
  abandoned.swap(inFlight_);
  answerTimer_.stop();
  for (const auto& attempt : abandoned) {
    Abandon(*attempt);
    again_.emplace(attempt->order, std::move(attempt->frame));
  }
  for (const auto& [order, frame] : again_) {
    ++counts_.failed;
    queue_.Done(frame);
  }
  again_.clear();
  while (const std::optional<QueuedFrame> frame = queue_.Next()) {
    ++counts_.failed;
    queue_.Done(*frame);
  }
  emit countsChanged();
  emit drained();
}

}  // namespace qz7rv
