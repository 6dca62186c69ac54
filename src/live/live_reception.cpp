/*
 * Joins a TcpFrameClient connection to an optional SharedCapture that records the accepted frames,
 * and turns their events into status texts and signals. Start connects and makes a new capture
 * with today's file. Frames pass from OnFrameAccepted to Take, which reports each written frame
 * through onWritten_ to OnFrameWritten. A periodic timer syncs the file and takes it over once
 * another process holding the lock lets go. A lost connection releases the capture and starts a
 * single-shot reconnect, and Stop syncs, releases and reports frames that were lost.
 * captureProblemShown_ makes a write failure be said once, until writing works again.
 */
#include "live/live_reception.h"

#include <QFile>
#include <QMetaMethod>

#include <span>

#include "model/server_address.h"
#include "decoders/decode_result.h"
#include "decoders/time_stamp_frame.h"

namespace qz7rv {

namespace {

QString PathText(const std::string& nativePath) { return QFile::decodeName(QByteArray::fromStdString(nativePath)); }

}  // namespace

// onWritten_ is made once here, so every Take, Release and TryTakeOver call is given the same
// callback into OnFrameWritten.
LiveReception::LiveReception(TcpFrameClient& client, Session* session, QObject* parent)
    : QObject(parent), client_(client), session_(session), reconnectTimer_(this), syncTimer_(this) {
  setObjectName(QStringLiteral("LiveReception"));
  reconnectTimer_.setObjectName(QStringLiteral("ReconnectTimer"));
  // Single-shot, so each ended connection leads to one reconnect attempt; a further attempt needs
  // another connectionEnded.
  reconnectTimer_.setSingleShot(true);
  reconnectTimer_.setInterval(kReconnectDelay);
  syncTimer_.setObjectName(QStringLiteral("CaptureSyncTimer"));
  syncTimer_.setInterval(kSyncInterval);
  connect(&reconnectTimer_, &QTimer::timeout, this, &LiveReception::OnReconnectDue);
  connect(&syncTimer_, &QTimer::timeout, this, &LiveReception::SyncCapture);
  connect(&client_, &TcpFrameClient::frameAccepted, this, &LiveReception::OnFrameAccepted);
  connect(&client_, &TcpFrameClient::storeFull, this, &LiveReception::OnStoreFull);
  connect(&client_, &TcpFrameClient::connectionEnded, this, &LiveReception::OnConnectionEnded);
  connect(&client_, &TcpFrameClient::statusMessage, this, &LiveReception::statusMessage);
  onWritten_ = [this](std::int64_t utcMilliseconds) { OnFrameWritten(utcMilliseconds); };
}

LiveReception::~LiveReception() {
  // Nothing is said any more: the frames held are settled without a word.
  if (capture_) capture_->Release([](std::int64_t) {});
}

void LiveReception::SetReconnectDelay(std::chrono::milliseconds delay) { reconnectTimer_.setInterval(delay); }

QString LiveReception::ReconnectingText() const {
  const std::string server = HostPortText(client_.RemoteHost().trimmed().toStdString(), client_.RemotePort());
  // The interval is shown in seconds with its fraction: 2500 ms gives "2.5".
  return QStringLiteral("reconnecting to %1 in %2 s")
      .arg(QString::fromStdString(server), QString::number(reconnectTimer_.interval() / 1000.0));
}

// When Connect fails, false is returned before the counters or the capture are touched. An earlier
// capture is released with onWritten_, so the frames it still holds are settled through the normal
// callback.
bool LiveReception::Start() {
  reconnectTimer_.stop();
  if (!client_.Connect()) return false;
  active_ = true;
  framesCaptured_ = 0;
  framesOnlyCaptured_ = 0;
  captureProblemShown_ = false;
  if (capture_) capture_->Release(onWritten_);
  capture_.reset();
  if (captureEnabled_) {
    capture_ = std::make_unique<SharedCapture>(directory_);
    // Today's file at once, so that a place that cannot be written shows
    // before the first frame, and the exports have their name.
    const std::int64_t now = client_.Clock().UtcMilliseconds();
    SetCapturePath(capture_->File().PathFor(now));
    // Set to 0 so that NoteCaptureHolder below reports a lock held by another process as a change.
    // A failed Start is reported only when no one else holds the file; a held lock is told as
    // recording elsewhere instead.
    capturedElsewhereBy_ = 0;
    if (!capture_->Start(now) && capture_->LockedOutBy() == 0) ReportCaptureProblem();
    NoteCaptureHolder();
    syncTimer_.start();
  } else {
    SetCapturePath({});
    syncTimer_.stop();
  }
  return true;
}

void LiveReception::Stop() {
  active_ = false;
  reconnectTimer_.stop();
  syncTimer_.stop();
  client_.Close();
  // capture_ is kept after Stop; the next Start releases it and replaces it.
  if (capture_) {
    if (!capture_->File().Sync()) ReportCaptureProblem();
    capture_->Release(onWritten_);
    // Frames lost since the last word about them are not left untold.
    const std::int64_t lost = capture_->File().TakeFramesNotWritten();
    if (lost > 0) {
      emit statusMessage(CaptureClosedText(lost));
      emit captureClosedWithLoss(lost);
    }
  }
}

QString LiveReception::CaptureFailedText(const QString& reason) {
  return QStringLiteral("capture file not written: ") + reason;
}

QString LiveReception::CaptureRecoveredText(std::int64_t framesLost) {
  return QStringLiteral("capture file written again") + FramesNotWrittenText(framesLost);
}

QString LiveReception::CaptureClosedText(std::int64_t framesLost) {
  return QStringLiteral("capture file not written") + FramesNotWrittenText(framesLost);
}

QString LiveReception::FramesNotWrittenText(std::int64_t n) {
  if (n == 0) return {};
  // For example, 1 gives "; 1 frame could not be written" and 3 gives "; 3 frames ...". For 0 the
  // text is empty, so the recovered and closed texts end with no count.
  return QStringLiteral("; %1 %2 could not be written").arg(n).arg(n == 1 ? "frame" : "frames");
}

QString LiveReception::RecordedElsewhereText(qint64 process) {
  // A process of 0 is a holder that /proc/locks did not name.
  return (process > 0 ? QStringLiteral("another program (process %1)").arg(process)
                      : QStringLiteral("another program")) +
         QStringLiteral(" records and shares these frames");
}

QString LiveReception::CapturedElsewhereText(qint64 process, const QString& capturePath) {
  return RecordedElsewhereText(process) +
         QStringLiteral(" (%1); this program takes over when it ends").arg(capturePath);
}

QString LiveReception::TakenOverText(qint64 process, const QString& capturePath) {
  return QStringLiteral("took over recording into %1 from ").arg(capturePath) +
         (process > 0 ? QStringLiteral("process %1").arg(process) : QStringLiteral("another program"));
}

void LiveReception::SetCapturePath(const std::string& path) {
  capturePath_ = path;
  if (session_ != nullptr) session_->SetCurrentInputPath(path);
}

void LiveReception::OnFrameAccepted(const QByteArray& frame, qint64 utcMilliseconds) {
  if (!capture_) return;
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(frame.constData()),
                                            static_cast<std::size_t>(frame.size()));
  // The holder is checked after every frame, since Take may have been locked out or may have taken
  // the file over.
  const bool ok = capture_->Take(bytes, utcMilliseconds, onWritten_);
  NoteCaptureHolder();
  if (!ok) ReportCaptureProblem();
}

void LiveReception::OnFrameWritten(std::int64_t utcMilliseconds) {
  // framesCaptured_ counts only frames actually written, and Start sets it back to 0.
  ++framesCaptured_;
  if (captureProblemShown_) {
    // Said once, when writing works again: how many frames were lost meanwhile.
    captureProblemShown_ = false;
    const std::int64_t lost = capture_->File().TakeFramesNotWritten();
    emit statusMessage(CaptureRecoveredText(lost));
    emit captureRecovered(lost);
  }
  // A new UTC day has begun a new file.
  if (capture_->File().Path() != capturePath_) SetCapturePath(capture_->File().Path());
  // The texts are made only for a listener (the recorder; the window has none).
  if (isSignalConnected(QMetaMethod::fromSignal(&LiveReception::frameCaptured))) {
    emit frameCaptured(QString::fromLatin1(FormatUtcMilliseconds(utcMilliseconds)), PathText(capturePath_),
                       framesCaptured_);
  }
}

// Speaks only on a change of holder. When the holder goes from a process to 0, the text names the
// process it took over from; when it goes from 0 or one process to another, the text names the new
// holder.
void LiveReception::NoteCaptureHolder() {
  const long holder = capture_ ? capture_->LockedOutBy() : 0;
  if (holder == capturedElsewhereBy_) return;
  const long before = capturedElsewhereBy_;
  capturedElsewhereBy_ = holder;
  const QString path = PathText(capture_->File().Path());
  const QString text = holder != 0 ? CapturedElsewhereText(holder, path) : TakenOverText(before, path);
  emit statusMessage(text);
  emit capturedElsewhereChanged(holder, text);
}

void LiveReception::OnStoreFull() {
  QString text = QString::fromLatin1(kStoreFullMessage);
  // framesOnlyCaptured_ counts the store-full events while capture works, that is, frames kept
  // only in the file; each event adds one.
  if (capture_ && !captureProblemShown_) {
    text += QStringLiteral("; recording to ") + PathText(capturePath_);
    ++framesOnlyCaptured_;
  }
  emit statusMessage(text);
  emit storeFull(framesOnlyCaptured_);
}

void LiveReception::OnConnectionEnded() {
  // Ignored after Stop, which clears active_, so closing the client does not release the capture
  // again or schedule a reconnect.
  if (!active_) return;
  // Another capturer of the stream takes over while this one is away.
  ReleaseCapture();
  emit connectionLost(client_.LastError());
  if (!reconnect_) return;
  reconnectTimer_.start();
  emit statusMessage(ReconnectingText());
  emit reconnectScheduled(reconnectTimer_.interval());
}

void LiveReception::OnReconnectDue() {
  // active_ keeps a reconnect from happening after Stop.
  if (active_) client_.Reconnect();
}

void LiveReception::SyncCapture() {
  if (!capture_) return;
  if (!capture_->File().Sync()) ReportCaptureProblem();
  // Locked out and connected: the file is taken over once it is free, even
  // when no frame comes.
  if (capture_->LockedOutBy() != 0 && client_.State() == kStateConnected) {
    if (!capture_->TryTakeOver(client_.Clock().UtcMilliseconds(), onWritten_) && capture_->LockedOutBy() == 0) {
      ReportCaptureProblem();
    }
    NoteCaptureHolder();
  }
}

void LiveReception::ReleaseCapture() {
  if (!capture_) return;
  if (!capture_->File().Sync()) ReportCaptureProblem();
  capture_->Release(onWritten_);
}

void LiveReception::ReportCaptureProblem() {
  // Stays silent until OnFrameWritten clears the flag, so repeated failures give one message.
  if (captureProblemShown_) return;
  captureProblemShown_ = true;
  emit statusMessage(CaptureFailedText(PathText(capture_->File().Error())));
  emit captureFailed(PathText(capture_->File().Error()));
}

}  // namespace qz7rv
