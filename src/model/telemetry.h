#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qz7rv {

inline constexpr int kChannelCount = 13;
inline constexpr int kMaxFrames = 10000;
inline constexpr int kPayloadLength = 69;  // telemetry text: bytes 2 to 70 of the information field
inline constexpr int kAdcsModeChannel = 5;

// One decoded frame.
struct TelemetryFrame {
  std::string TimeStamp;  // as the source gives it; never parsed
  std::array<double, kChannelCount> Values{};
};

// The 10000 records, allocated once and never moved. Records count from 1.
class FrameStore {
 public:
  FrameStore() : records_(std::make_unique<TelemetryFrame[]>(kMaxFrames)) {}
  FrameStore(const FrameStore&) = delete;
  FrameStore& operator=(const FrameStore&) = delete;

  TelemetryFrame& record(int number) { return records_[static_cast<std::size_t>(number - 1)]; }
  const TelemetryFrame& record(int number) const { return records_[static_cast<std::size_t>(number - 1)]; }

 private:
  std::unique_ptr<TelemetryFrame[]> records_;
};

struct ChannelInfo {
  std::string_view Caption;
  std::string_view Unit;
  std::string_view DetumbleCaption;  // empty where the channel keeps its caption in detumble mode
  std::string_view DetumbleUnit;
};

// The 13 fixed rows, indexed by channel.
const std::array<ChannelInfo, kChannelCount>& ChannelTable();

// Caption and unit of a channel for the display state (detumble or nominal).
std::string_view ChannelCaption(int channel, bool detumbleMode);
std::string_view ChannelUnit(int channel, bool detumbleMode);

enum class StoreTextResult { Ok, TooManyTokens };

// What happened to one frame handed to Session::StoreFrame.
enum class StoreFrameResult { Stored, StoredTooManyTokens, StoreFull };

// Everything that lives once for the whole run: the frame store and its count,
// the telemetry text being stored, the payload log and the two shared paths.
// Sources, the view and the exports all work on one Session.
class Session {
 public:
  FrameStore Store;
  int FrameCount = 0;            // frames of the current load; never above kMaxFrames
  std::string PayloadText;       // telemetry text of the frame being stored
  std::vector<std::string> PayloadLog;  // the text of each record 1..FrameCount, in storing order
  std::string CurrentInputPath;  // input file most recently loaded, or empty
  std::vector<std::string> SelectedFiles;  // the file list: full paths of the latest selection, in its order
  std::string ImageDirectory;    // front of every screenshot path
  bool StopLoad = false;         // set while the program quits: file decoders stop at their next yield

  // Set for a run that keeps no frames (the batch table): each frame is
  // handed over the moment it is stored, in a blank record 1 that the next
  // frame reuses, so the store never fills and the payload log stays empty.
  std::function<void(const TelemetryFrame&)> HandOverFrame;

  bool StoreFull() const { return !HandOverFrame && FrameCount >= kMaxFrames; }

  // Splits PayloadText into record FrameCount's values and makes it the
  // payload log's entry FrameCount (the entries after it go). The caller has raised FrameCount and set the TimeStamp.
  StoreTextResult StoreTelemetryText();

  // The common ending of every source: refuses when the store is full,
  // otherwise raises FrameCount, sets the time stamp and the telemetry text
  // and stores it.
  StoreFrameResult StoreFrame(std::string_view timeStamp, std::string_view payloadText);

  TelemetryFrame& CurrentRecord() { return Store.record(FrameCount); }
};

}  // namespace qz7rv
