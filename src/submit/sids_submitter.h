#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <optional>

#include "submit/frame_queue.h"
#include "submit/outage_notice.h"
#include "submit/sids_form.h"

class QNetworkReply;

namespace qz7rv {

// Submits the frames of one queue to one telemetry server, one HTTP POST
// (SiDS form) at a time and in queue order. Only a 2xx answer to the POST
// itself delivers the frame, and the queue moves past it (on disk, for the
// capture queue) before the next one goes out. A 4xx answer other than 429
// refuses the frame: it is said, counted and passed over. Anything else (no
// connection, no answer within 30 s, a redirect, 429, a 5xx answer) fails the
// attempt: the same frame goes again after 5 s, then after twice as long each
// time up to 10 min, or after the server's Retry-After within those limits.
// Each attempt is one POST: redirects are not followed and a connection
// closed without an answer is not sent to again by the network layer. Of an
// answer's body at most kAnswerBodyLimit bytes are read; a longer answer is
// cut off there. A user name and password in the address go as HTTP Basic
// authentication, never into a line of the log. Everything runs on the event
// loop: nothing here ever waits for the network.
class SidsSubmitter : public QObject {
  Q_OBJECT
 public:
  static constexpr std::chrono::milliseconds kAnswerTimeout{30000};
  static constexpr std::chrono::milliseconds kFirstRetryDelay{5000};
  static constexpr std::chrono::milliseconds kLongestRetryDelay{600000};
  // Refusals are said at most this often; the rest are counted into the next line.
  static constexpr std::chrono::milliseconds kRefusalReportInterval{60000};
  static constexpr qint64 kAnswerBodyLimit = 64 * 1024;

  struct Counts {
    std::int64_t delivered = 0;
    std::int64_t refused = 0;
    std::int64_t failed = 0;  // given up (see SetGiveUpAfter)
  };

  SidsSubmitter(QNetworkAccessManager& network, QUrl url, StationIdentity station, FrameQueue& queue,
                QObject* parent = nullptr);
  ~SidsSubmitter() override;

  void SetAnswerTimeout(std::chrono::milliseconds timeout) { answerTimeout_ = timeout; }
  void SetRetryDelays(std::chrono::milliseconds first, std::chrono::milliseconds longest);
  // After this many failed attempts in a row (0: never) the server is given
  // up: the frame and every frame after it count as failed, and drained()
  // follows. For a run that has to end (--submit).
  void SetGiveUpAfter(int failuresInARow) { giveUpAfter_ = failuresInARow; }
  void SetSslConfiguration(const QSslConfiguration& configuration) { ssl_ = configuration; }

  // New frames may be in the queue: sends the next one unless a request is
  // under way or a retry is waiting.
  void Poke();
  // Abandons a request under way (its frame stays first in the queue) and any retry.
  void Stop();

  const Counts& counts() const { return counts_; }
  // The address as it is shown: without user name, password or query.
  QString ServerName() const { return ServerName(url_); }
  static QString ServerName(const QUrl& url);
  // The wait a Retry-After header asks for: seconds, or an HTTP date that is
  // measured from now (a date in the past asks for no wait). Empty when the
  // value is neither.
  static std::optional<std::chrono::milliseconds> RetryAfter(const QByteArray& value, const QDateTime& now);
  bool givenUp() const { return givenUp_; }
  // The problem of the moment (a failing attempt, a queue that cannot be
  // read or kept), else the latest refusal; empty when there was none.
  // Attempts fail now (or the queue cannot be read): frames wait.
  bool Failing() const { return !lastFailure_.isEmpty() || !lastQueueProblem_.isEmpty(); }
  QString LastError() const {
    return !lastFailure_.isEmpty() ? lastFailure_ : !lastQueueProblem_.isEmpty() ? lastQueueProblem_ : lastRefusal_;
  }

 signals:
  // A line for the operator (the server's name first): a failure when it
  // begins, hourly while it lasts and when it ends; refused frames; a queue
  // that cannot be read or a cursor that cannot be kept.
  void report(const QString& line);
  void countsChanged();
  // Every frame of the queue so far is done (or the server was given up).
  void drained();

 private:
  void SendNext();
  void OnFinished();
  void OnAnswerData();
  void OnAnswerTimeout();
  void Delivered();
  void Refused(int status, const QString& answer);
  void Failed(const QString& reason, std::optional<std::chrono::milliseconds> serverWait = std::nullopt);
  void OnRetryDue();
  void GiveUp();
  void FlushRefusals();
  static std::int64_t Now();

  QNetworkAccessManager& network_;
  QUrl url_;
  StationIdentity station_;
  FrameQueue& queue_;
  std::optional<QSslConfiguration> ssl_;
  std::chrono::milliseconds answerTimeout_ = kAnswerTimeout;
  std::chrono::milliseconds firstRetryDelay_ = kFirstRetryDelay;
  std::chrono::milliseconds longestRetryDelay_ = kLongestRetryDelay;
  std::chrono::milliseconds retryDelay_ = kFirstRetryDelay;
  int giveUpAfter_ = 0;
  int failuresInARow_ = 0;
  bool givenUp_ = false;

  QPointer<QNetworkReply> reply_;
  std::optional<QueuedFrame> inFlight_;
  bool timedOut_ = false;
  bool answerCutOff_ = false;  // the answer's body went past kAnswerBodyLimit
  QByteArray answerBody_;
  bool credentialsWarned_ = false;
  bool moveOnPending_ = false;  // delivered or refused, but the queue could not move on yet
  QTimer answerTimer_;
  QTimer retryTimer_;
  QTimer refusalTimer_;

  OutageNotice outage_;
  QString lastFailure_;
  QString lastQueueProblem_;
  std::int64_t refusalsUnsaid_ = 0;
  QString lastRefusal_;
  std::optional<std::int64_t> lastRefusalSaid_;
  Counts counts_;
};

}  // namespace qz7rv
