#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "model/telemetry.h"
#include "capture/capture_handover.h"
#include "live/tcp_frame_client.h"

namespace qz7rv {

// Live reception as a ground station runs it, below any widget: the TCP
// client, the capture file that every frame the client takes is appended to
// (flushed to disk once a second and whenever the connection or the
// reception ends), and a new attempt every 5 s while the connection is
// refused or lost. The window and the headless recorder each drive one and
// only show what it reports.
class LiveReception : public QObject {
  Q_OBJECT
 public:
  static constexpr std::chrono::milliseconds kReconnectDelay{5000};
  static constexpr std::chrono::milliseconds kSyncInterval{1000};

  // `session` is the one the client stores into, for its current input path;
  // null when nothing is stored (the recorder).
  LiveReception(TcpFrameClient& client, Session* session, QObject* parent = nullptr);
  ~LiveReception() override;  // the capture file is flushed and closed

  // Settings for the next Start(). An empty directory is the default one
  // (DefaultCaptureDirectory()).
  void SetCaptureDirectory(std::string directory) { directory_ = std::move(directory); }
  void SetCaptureEnabled(bool enabled) { captureEnabled_ = enabled; }
  void SetReconnect(bool enabled) { reconnect_ = enabled; }
  void SetReconnectDelay(std::chrono::milliseconds delay);

  // Connects with a new count (FrameCount 0) and opens today's capture file,
  // which becomes the session's current input path (emptied when capturing
  // is off). False, with the client's "no TCP server configured", when there
  // is nothing to connect to; nothing changes then.
  bool Start();
  // Closes the connection, stops retrying, flushes and closes the capture file.
  void Stop();

  bool active() const { return active_; }
  bool capturing() const { return capture_ != nullptr; }
  // The capture file frames go to: today's (UTC) at Start, then the file of
  // the latest captured frame; empty when capturing is off.
  const std::string& CapturePath() const { return capturePath_; }
  // Another program captures at the place (it holds the capture file's
  // lock): its process, -1 when it cannot be told; 0 when this one records.
  // Frames received meanwhile are kept (the newest kHandoverFrames), and the
  // next frame or the next second takes the file over as soon as it is
  // free, from the exact end of what the other program wrote.
  long capturedElsewhereBy() const { return capture_ ? capture_->LockedOutBy() : 0; }
  // Frames written to the capture since Start().
  std::int64_t framesCaptured() const { return framesCaptured_; }
  // The settings as given (an empty directory is the default one).
  const std::string& CaptureDirectory() const { return directory_; }
  bool captureEnabled() const { return captureEnabled_; }
  bool reconnects() const { return reconnect_; }

  TcpFrameClient& client() { return client_; }
  QTimer& reconnectTimer() { return reconnectTimer_; }
  QTimer& syncTimer() { return syncTimer_; }

  // "reconnecting to HOST:PORT in 5 s" for the current server and delay.
  QString ReconnectingText() const;
  // The texts of the capture file's events.
  static QString CaptureFailedText(const QString& reason);
  static QString CaptureRecoveredText(std::int64_t framesLost);
  static QString CaptureClosedText(std::int64_t framesLost);
  // "another program (process 4711) records and shares these frames (PATH);
  // this program takes over when it ends", and once it has:
  // "took over recording into PATH from process 4711".
  static QString CapturedElsewhereText(qint64 process, const QString& capturePath);
  // Its first part, "another program (process 4711) records and shares these
  // frames", for a line that names the file elsewhere or not at all.
  static QString RecordedElsewhereText(qint64 process);
  static QString TakenOverText(qint64 process, const QString& capturePath);

 signals:
  // A frame is in the capture file: its stamp as the view shows it, the
  // file's path, and the frames captured since Start().
  void frameCaptured(const QString& timeStamp, const QString& capturePath, qint64 framesCaptured);
  // A text for the status line: no server, the full store, a capture file
  // that cannot be written (once, until writing works again; then "capture
  // file written again; N frames could not be written"), the reconnect.
  void statusMessage(const QString& text);
  // The connection failed or the server ended it, with the socket's reason;
  // a statusMessage of the next attempt follows when reconnecting.
  void connectionLost(const QString& reason);
  // Whether another program captures at the place changed: its process (-1
  // when it cannot be told), or 0 once this program records again; `text`
  // says it (CapturedElsewhereText, TakenOverText) and is a statusMessage too.
  void capturedElsewhereChanged(qint64 process, const QString& text);

  // The same events, typed, for a listener that keeps a state of them:
  // A new attempt comes after `delayMs`.
  void reconnectScheduled(int delayMs);
  // The capture file cannot be written (once, until it can again).
  void captureFailed(const QString& reason);
  // The capture file is written again; `framesLost` were not.
  void captureRecovered(qint64 framesLost);
  // Reception ended with `framesLost` not written since the last word.
  void captureClosedWithLoss(qint64 framesLost);
  // The store is full: this frame, and `framesOnlyCaptured` since Start()
  // in all, went to the capture file only (0 when capturing is off).
  void storeFull(qint64 framesOnlyCaptured);

 private:
  void OnFrameAccepted(const QByteArray& frame, qint64 utcMilliseconds);
  void OnStoreFull();
  void OnConnectionEnded();
  void OnReconnectDue();
  void SyncCapture();
  // Settles and closes the capture, so that another capturer can take over.
  void ReleaseCapture();
  void OnFrameWritten(std::int64_t utcMilliseconds);
  void NoteCaptureHolder();
  void ReportCaptureProblem();
  // "; N frames could not be written", empty for none.
  static QString FramesNotWrittenText(std::int64_t n);
  void SetCapturePath(const std::string& path);

  TcpFrameClient& client_;
  Session* session_;
  std::string directory_;
  bool captureEnabled_ = true;
  bool reconnect_ = true;
  bool active_ = false;
  bool captureProblemShown_ = false;
  std::unique_ptr<SharedCapture> capture_;
  SharedCapture::Written onWritten_;
  std::string capturePath_;
  std::int64_t framesCaptured_ = 0;
  long capturedElsewhereBy_ = 0;  // as last signalled
  std::int64_t framesOnlyCaptured_ = 0;  // captured while the store was full
  QTimer reconnectTimer_;
  QTimer syncTimer_;
};

}  // namespace qz7rv
