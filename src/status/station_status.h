#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <string>

#include "model/telemetry.h"
#include "status/capture_history.h"
#include "status/status_server.h"
#include "status/status_snapshot.h"

namespace qz7rv {

class LiveReception;
class StationSharing;

// The recorder's state as an onlooker sees it, kept up to date from the
// signals of live reception and read from the sharing at each request, and
// the server that shows it. The capture files are read for the chart and the
// backlogs a slice per pass of the event loop, so that reception and capture
// never wait for them.
class StationStatus : public QObject {
  Q_OBJECT
 public:
  // Bytes of capture files read per pass of the event loop.
  static constexpr std::size_t kSliceBytes = 64 * 1024;

  // `sharing` may be null. `kissServer` is "HOST:PORT".
  StationStatus(LiveReception& live, StationSharing* sharing, QString kissServer, QObject* parent = nullptr);
  ~StationStatus() override;

  // Starts serving at host:port; false with the reason in `error`.
  bool Listen(const QString& host, quint16 port, QString& error);
  StatusServer& server() { return *server_; }

  StatusSnapshot Snapshot(int chartChannel);

 private:
  void OnFrameAccepted(const QByteArray& frame, qint64 utcMilliseconds);
  void ReadMore();

  LiveReception& live_;
  StationSharing* sharing_;
  QString kissServer_;
  std::unique_ptr<Session> decoder_;  // turns telemetry texts into values, one frame at a time
  std::unique_ptr<CaptureHistory> history_;
  std::unique_ptr<StatusServer> server_;
  QTimer reader_;
  std::int64_t accepted_ = 0;
  bool haveFrame_ = false;
  std::int64_t lastFrameMs_ = 0;
  std::array<double, kChannelCount> values_{};
  ShownChannels shown_;
  std::string lastTimeStamp_;
};

}  // namespace qz7rv
