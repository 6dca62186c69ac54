#include "submit/sids_submitter.h"

#include <QFile>
#include <QIODevice>
#include <QLocale>
#include <QTimeZone>
#include <QNetworkReply>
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

}  // namespace

SidsSubmitter::SidsSubmitter(QNetworkAccessManager& network, QUrl url, StationIdentity station, FrameQueue& queue,
                             QObject* parent)
    : QObject(parent), network_(network), url_(std::move(url)), station_(std::move(station)), queue_(queue) {
  answerTimer_.setSingleShot(true);
  retryTimer_.setSingleShot(true);
  refusalTimer_.setSingleShot(true);
  connect(&answerTimer_, &QTimer::timeout, this, &SidsSubmitter::OnAnswerTimeout);
  connect(&retryTimer_, &QTimer::timeout, this, &SidsSubmitter::OnRetryDue);
  connect(&refusalTimer_, &QTimer::timeout, this, &SidsSubmitter::FlushRefusals);
}

SidsSubmitter::~SidsSubmitter() { Stop(); }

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
  if (reply_ || retryTimer_.isActive() || givenUp_) return;
  SendNext();
}

void SidsSubmitter::Stop() {
  retryTimer_.stop();
  answerTimer_.stop();
  if (reply_) {
    QNetworkReply* reply = reply_;
    reply_ = nullptr;
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
  }
  inFlight_.reset();
  moveOnPending_ = false;  // not moved on: that frame goes once more next time
  FlushRefusals();
}

void SidsSubmitter::SendNext() {
  if (moveOnPending_) {
    // The frame was answered; the queue has to move past it before anything else goes.
    if (!queue_.Done(*inFlight_)) {
      Failed(QString::fromStdString(queue_.Problem()));
      return;
    }
    moveOnPending_ = false;
    inFlight_.reset();
  }
  inFlight_ = queue_.Next();
  for (const std::string& notice : queue_.TakeNotices()) emit report(ServerName() + QStringLiteral(": ") + QString::fromStdString(notice));
  if (!inFlight_) {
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
    emit drained();
    return;
  }
  lastQueueProblem_.clear();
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
  const QByteArray body =
      SidsFormBody(station_, inFlight_->frame, inFlight_->utcMilliseconds, QLatin1String(kProgramVersion));
  request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
  timedOut_ = false;
  answerCutOff_ = false;
  answerBody_.clear();
  auto* upload = new OneShotBody(body, nullptr);
  reply_ = network_.post(request, upload);
  upload->setParent(reply_);
  reply_->setReadBufferSize(kAnswerBodyLimit);
  connect(reply_, &QNetworkReply::readyRead, this, &SidsSubmitter::OnAnswerData);
  connect(reply_, &QNetworkReply::finished, this, &SidsSubmitter::OnFinished);
  answerTimer_.start(answerTimeout_);
}

void SidsSubmitter::OnAnswerTimeout() {
  if (!reply_) return;
  timedOut_ = true;
  reply_->abort();  // finished() follows
}

void SidsSubmitter::OnAnswerData() {
  QNetworkReply* reply = qobject_cast<QNetworkReply*>(sender());
  if (reply == nullptr || reply != reply_) return;
  answerBody_ += reply->read(kAnswerBodyLimit - answerBody_.size());
  if (answerBody_.size() < kAnswerBodyLimit || reply->bytesAvailable() == 0) return;
  // Enough of it to judge: the status line and the start of the body. The
  // rest is never read; closing the connection is cheaper than draining it.
  answerCutOff_ = true;
  reply->abort();  // finished() follows
}

void SidsSubmitter::OnFinished() {
  QNetworkReply* reply = qobject_cast<QNetworkReply*>(sender());
  if (reply == nullptr || reply != reply_) return;
  answerTimer_.stop();
  reply_ = nullptr;
  reply->deleteLater();
  if (!answerCutOff_) answerBody_ += reply->read(kAnswerBodyLimit - answerBody_.size());
  const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  const int status = statusAttribute.isValid() ? statusAttribute.toInt() : 0;
  const QString answer = FirstLine(answerBody_);
  const QString answerText = QStringLiteral("answer %1%2").arg(status).arg(answer.isEmpty() ? QString() : QStringLiteral(": ") + answer);
  if (timedOut_) {
    Failed(QStringLiteral("no answer within %1").arg(SecondsText(answerTimeout_)));
  } else if (status >= 200 && status <= 299) {
    Delivered();
  } else if (status >= 300 && status <= 399) {
    const QUrl location = url_.resolved(reply->header(QNetworkRequest::LocationHeader).toUrl());
    Failed(QStringLiteral("answer %1, a redirect to %2, which is not followed; correct SIDS_URL")
               .arg(status)
               .arg(reply->hasRawHeader("Location") ? ServerName(location) : QStringLiteral("nowhere")));
  } else if (status == 429 || status == 503) {
    // Temporary by definition: the frame waits, as long as the server asks within the backoff's limits.
    Failed(answerText, RetryAfter(reply->rawHeader("Retry-After"), QDateTime::currentDateTimeUtc()));
  } else if (status >= 400 && status <= 499) {
    Refused(status, answer);
  } else if (status != 0) {
    Failed(answerText);
  } else if (reply->error() == QNetworkReply::ContentReSendError ||
             reply->error() == QNetworkReply::RemoteHostClosedError) {
    Failed(QStringLiteral("the connection was closed without an answer"));
  } else {
    Failed(reply->errorString());
  }
}

void SidsSubmitter::Delivered() {
  ++counts_.delivered;
  failuresInARow_ = 0;
  retryDelay_ = firstRetryDelay_;
  if (const auto length = outage_.Succeeded(Now())) {
    emit report(ServerName() + QStringLiteral(": submitting again after ") +
                QString::fromStdString(DurationText(*length)));
  }
  lastFailure_.clear();
  moveOnPending_ = true;
  emit countsChanged();
  SendNext();
}

void SidsSubmitter::Refused(int status, const QString& answer) {
  ++counts_.refused;
  failuresInARow_ = 0;
  retryDelay_ = firstRetryDelay_;
  // The server answered: whatever failed before is over.
  if (const auto length = outage_.Succeeded(Now())) {
    emit report(ServerName() + QStringLiteral(": answering again after ") +
                QString::fromStdString(DurationText(*length)));
  }
  lastRefusal_ = QStringLiteral("frame of %1 refused: %2%3")
                     .arg(QString::fromStdString(FormatUtcMilliseconds(inFlight_->utcMilliseconds)))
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
  moveOnPending_ = true;
  emit countsChanged();
  SendNext();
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
  ++failuresInARow_;
  const std::int64_t now = Now();
  // A server that says when to come back is heard, within the backoff's limits.
  const std::chrono::milliseconds wait =
      serverWait ? std::clamp(*serverWait, firstRetryDelay_, longestRetryDelay_) : retryDelay_;
  switch (outage_.Failed(now)) {
    case OutageNotice::Say::Began:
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
  lastFailure_ = reason;
  if (giveUpAfter_ > 0 && failuresInARow_ >= giveUpAfter_) {
    GiveUp();
    return;
  }
  retryTimer_.start(wait);
  retryDelay_ = std::min(retryDelay_ * 2, longestRetryDelay_);
}

void SidsSubmitter::OnRetryDue() { SendNext(); }

void SidsSubmitter::GiveUp() {
  givenUp_ = true;
  emit report(ServerName() + QStringLiteral(": given up after %1 failed attempts (").arg(failuresInARow_) +
              lastFailure_ + QStringLiteral(")"));
  // This frame and every one after it stay undelivered.
  if (moveOnPending_) {
    moveOnPending_ = false;
  } else if (inFlight_) {
    ++counts_.failed;
    queue_.Done(*inFlight_);
  }
  inFlight_.reset();
  while (const std::optional<QueuedFrame> frame = queue_.Next()) {
    ++counts_.failed;
    if (!queue_.Done(*frame)) break;
  }
  emit countsChanged();
  emit drained();
}

}  // namespace qz7rv
