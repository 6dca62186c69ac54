#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <map>
#include <list>
#include <memory>
#include <optional>

#include "submit/frame_queue.h"
#include "submit/outage_notice.h"
#include "submit/sids_form.h"

class QNetworkReply;

namespace qz7rv {

// Submits the frames of one queue to one telemetry server, one HTTP POST
// (SiDS form) per frame, taken from the queue in its order. As many POSTs as
// the queue's Window() are under way at once: the network layer sends them
// over up to six kept-alive connections to the server (one request at a time
// on each; Qt pipelines no POST) and holds the rest until one is free,
// so a backlog drains at the pace of the server rather than of one round
// trip per frame. Answers come in any order; the queue keeps only what is
// done without a gap (see FrameQueue). Only a 2xx answer to the POST itself
// delivers the frame. A 4xx answer other than 429 refuses the frame: it is
// said, counted and passed over. Anything else (no connection, no answer
// within 30 s, a redirect, 429, a 5xx answer) fails the attempt: the frame
// goes again, before any newer one, after 5 s, then after twice as long each
// time up to 10 min, or after the server's Retry-After within those limits;
// until one succeeds, one POST at a time is under way.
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

  SidsSubmitter(QNetworkAccessManager& network, QUrl url, const StationIdentity& station, FrameQueue& queue,
                QObject* parent = nullptr);
  ~SidsSubmitter() override;

  void SetAnswerTimeout(std::chrono::milliseconds timeout) { answerTimeout_ = timeout; }
  void SetRetryDelays(std::chrono::milliseconds first, std::chrono::milliseconds longest);
  // After this many failed attempts in a row (0: never) the server is given
  // up: the frame and every frame after it count as failed, and drained()
  // follows. For a run that has to end (--submit).
  void SetGiveUpAfter(int failuresInARow) { giveUpAfter_ = failuresInARow; }
  void SetSslConfiguration(const QSslConfiguration& configuration) { ssl_ = configuration; }
  // Where a failure's begin is kept over a restart (SubmitCursor::OutagePath):
  // a failure that began before this start is taken up, and its end said
  // with its whole length. Only for the holder of the cursor's lock.
  void KeepOutageIn(const std::string& path);

  // New frames may be in the queue: sends them, as many as the window has
  // room for, unless a retry is waiting.
  void Poke();
  // Abandons the requests under way (their frames are not done, and go
  // again in a new run) and any retry.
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
  struct Attempt;
  // Sends frames while the window has room.
  void Fill();
  void Send(QueuedFrame frame, std::uint64_t order);
  void OnFinished(Attempt* attempt);
  void OnAnswerData(Attempt* attempt);
  void OnAnswerTimeout();
  void Delivered(const QueuedFrame& frame);
  void Refused(const QueuedFrame& frame, int status, const QString& answer);
  void Failed(const QString& reason, std::optional<std::chrono::milliseconds> serverWait = std::nullopt);
  void Abandon(Attempt& attempt);
  void OnRetryDue();
  void GiveUp();
  void FlushRefusals();
  static std::int64_t Now();

  QNetworkAccessManager& network_;
  QUrl url_;
  SidsForm form_;  // of the station, for every POST
  FrameQueue& queue_;
  std::optional<QSslConfiguration> ssl_;
  std::chrono::milliseconds answerTimeout_ = kAnswerTimeout;
  std::chrono::milliseconds firstRetryDelay_ = kFirstRetryDelay;
  std::chrono::milliseconds longestRetryDelay_ = kLongestRetryDelay;
  std::chrono::milliseconds retryDelay_ = kFirstRetryDelay;
  int giveUpAfter_ = 0;
  int failuresInARow_ = 0;
  bool givenUp_ = false;

  // The requests under way, oldest first.
  std::list<std::unique_ptr<Attempt>> inFlight_;
  // Frames whose attempt failed, to go again before any newer one, oldest first.
  std::map<std::uint64_t, QueuedFrame> again_;  // by the order they were handed out
  std::uint64_t handedOut_ = 0;
  bool probing_ = false;  // an attempt failed: one request at a time until one succeeds
  bool failing_ = false;  // a failure of this round was counted already
  std::optional<QNetworkRequest> request_;  // the headers every POST shares
  bool credentialsWarned_ = false;
  QTimer answerTimer_;
  QTimer retryTimer_;
  QTimer refusalTimer_;

  OutageNotice outage_;
  std::optional<KeptOutage> keptOutage_;
  bool outageFromBefore_ = false;  // the ongoing failure began before this start
  void SaveOutage();
  QString lastFailure_;
  QString lastQueueProblem_;
  std::int64_t refusalsUnsaid_ = 0;
  QString lastRefusal_;
  std::optional<std::int64_t> lastRefusalSaid_;
  Counts counts_;
};

}  // namespace qz7rv
