// What every input format's decoder promises, checked on the same frames
// written in each format: a text with too many tokens, frames across the
// read pieces, a stop asked for during a yield, and a full store.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "decoders/decode_input.h"
#include "model/telemetry.h"
#include "support/kiss_fixture.h"
#include "support/server_log_fixture.h"
#include "support/session_test_seam.h"

namespace qz7rv {
namespace {

namespace fx = qz7rv::testing;
namespace fs = std::filesystem;

// Stands in a list of telemetry texts for a piece of input that holds no
// frame of the satellite.
const std::string kNotAFrame = "(not a frame)";

// One input format: its file name, how the satellite's frames with the given
// telemetry texts are written in it, and what a full store does to a load.
struct FormatCase {
  InputKind kind;
  const char* name;
  const char* fileName;
  std::string (*encode)(const std::vector<std::string>& texts);
  bool fullStoreEndsTheLoad;  // else the rest is passed over, read to the end
};

std::string AsKissFile(const std::vector<std::string>& texts) {
  std::vector<fx::Bytes> frames;
  for (const std::string& text : texts) {
    frames.push_back(text == kNotAFrame ? fx::TelemetryFrame("9", "DL1ABC") : fx::TelemetryFrame(text));
  }
  const fx::Bytes bytes = fx::PairedFends(frames);
  return std::string(bytes.begin(), bytes.end());
}

std::string AsServerLog(const std::vector<std::string>& texts) {
  std::string log;
  for (const std::string& text : texts) log += (text == kNotAFrame ? fx::LogLine("00") : fx::TelemetryLine(text)) + "\r\n";
  return log;
}

void PrintTo(const FormatCase& format, std::ostream* out) { *out << format.name; }

const FormatCase kFormats[] = {
    {InputKind::KissFile, "KissFile", "in.kss", AsKissFile, true},
    {InputKind::ServerLog, "ServerLog", "in_99901.log", AsServerLog, false},
};

class DecoderContract : public ::testing::TestWithParam<FormatCase> {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qz7rv_contract_" + std::to_string(::getpid()) + "_" + GetParam().name);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  DecodeResult Decode(const std::vector<std::string>& texts, const YieldHook& yield = {}) {
    const std::string path = (dir_ / GetParam().fileName).string();
    fx::WriteFile(path, fx::ToBytes(GetParam().encode(texts)));
    return DecodeInput(session_, path, GetParam().kind, yield);
  }

  fs::path dir_;
  Session session_;
};

// The text as the store logs it: padded with line feeds to its 69 characters.
std::string Logged(const std::string& text) { return text + std::string(kPayloadLength - text.size(), '\n'); }

TEST_P(DecoderContract, TooManyTokensKeepsTheFrameAndGoesOn) {
  const auto r = Decode({"1 2 3 4 5 6 7 8 9 10 11 12 13 14", "7"});
  ASSERT_TRUE(r.ok()) << r.message;
  EXPECT_EQ(r.framesStored, 2);
  EXPECT_EQ(r.tooManyTokens, 1);
  ASSERT_EQ(session_.FrameCount(), 2);
  EXPECT_EQ(session_.Store().record(1).Values[12], 13);
  EXPECT_EQ(session_.Store().record(2).Values[0], 7);
}

// Enough frames to cross the read pieces many times, each holding bytes that
// the format escapes.
TEST_P(DecoderContract, FramesAcrossReadPiecesAreStoredInOrder) {
  constexpr int kFrames = 3000;
  std::vector<std::string> texts;
  for (int i = 0; i < kFrames; ++i) texts.push_back(std::to_string(i) + " \xC0 \xDB");
  int yields = 0;
  const auto r = Decode(texts, [&] { ++yields; });
  ASSERT_TRUE(r.ok()) << r.message;
  EXPECT_EQ(r.framesStored, kFrames);
  EXPECT_GE(yields, kFrames);
  ASSERT_EQ(session_.FrameCount(), kFrames);
  for (int k = 1; k <= kFrames; ++k) ASSERT_EQ(session_.Store().record(k).Values[0], k - 1) << k;
  ASSERT_EQ(session_.PayloadLog().size(), static_cast<std::size_t>(kFrames));
  EXPECT_EQ(session_.PayloadLog()[1], Logged("1 \xC0 \xDB"));
  EXPECT_EQ(session_.PayloadLog().back(), Logged("2999 \xC0 \xDB"));
}

TEST_P(DecoderContract, StopRequestedDuringAYieldEndsTheLoad) {
  const auto r = Decode({"1", "2", "3"}, [] { return false; });
  EXPECT_EQ(r.status, DecodeStatus::Stopped);
  EXPECT_EQ(r.framesStored, 1);
  EXPECT_EQ(session_.FrameCount(), 1);
  EXPECT_EQ(session_.Store().record(1).Values[0], 1);
}

TEST_P(DecoderContract, FullStoreKeepsWhatWasStored) {
  testing::StoreFramesUpTo(session_, kMaxFrames - 1, "5");
  int yields = 0;
  const auto r = Decode({"1", "2", kNotAFrame, "3"}, [&] { ++yields; });
  EXPECT_EQ(r.framesStored, 1);
  EXPECT_EQ(session_.FrameCount(), kMaxFrames);
  EXPECT_EQ(session_.Store().record(kMaxFrames - 1).Values[0], 5);
  EXPECT_EQ(session_.Store().record(kMaxFrames).Values[0], 1);
  ASSERT_EQ(session_.PayloadLog().size(), static_cast<std::size_t>(kMaxFrames));
  EXPECT_EQ(session_.PayloadLog().back(), Logged("1"));
  if (GetParam().fullStoreEndsTheLoad) {
    EXPECT_EQ(r.status, DecodeStatus::StoreFull);
    EXPECT_EQ(r.message, "frame store full (10000 frames)");
  } else {
    EXPECT_TRUE(r.ok()) << r.message;
    EXPECT_EQ(r.skippedStoreFull, 2);
    EXPECT_EQ(yields, 4);  // every line is read and yields, a line with no frame too
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, DecoderContract, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qz7rv
