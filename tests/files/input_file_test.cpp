// Which inputs the file decoders read, and what they say about the others.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "model/telemetry.h"
#include "decoders/decode_input.h"
#include "files/input_file.h"
#include "decoders/kiss_file.h"
#include "decoders/server_log.h"
#include "support/kiss_fixture.h"
#include "support/server_log_fixture.h"

namespace qz7rv {
namespace {

namespace fs = std::filesystem;
namespace fx = qz7rv::testing;
using fx::Bytes;

class InputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qz7rv_input_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

// One telemetry frame of each kind, with channel 0 = 1.
Bytes KissBytes() { return fx::PairedFends({fx::TelemetryFrame("1 2 3")}); }
std::string LogText() { return fx::TelemetryLine("1 2 3") + "\n"; }

struct Decoder {
  const char* name;
  bool serverLog;
  DecodeResult (*decode)(FrameSink&, const std::string&, const YieldHook&);
};
const Decoder kDecoders[] = {{"KISS", false, &DecodeKissFile}, {"server log", true, &DecodeServerLog}};

TEST_F(InputFileTest, OnlyRegularFilesAreReadAndEveryRefusalSaysWhy) {
  // A FIFO whose writer never closes: opening it read-write here plays that
  // writer without blocking, and it stays open for the whole test.
  const std::string fifo = PathOf("pass.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const FileDescriptor writer(::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
  ASSERT_TRUE(writer.valid());
  ASSERT_EQ(::write(writer.get(), "\xC0", 1), 1);

  const std::string missing = PathOf("missing.kss");
  const std::string zeroLink = PathOf("zero.kss");
  fs::create_symlink("/dev/zero", zeroLink);
  const std::string locked = PathOf("locked.kss");
  fx::WriteFile(locked, KissBytes());
  ::chmod(locked.c_str(), 0);
  const bool root = ::access(locked.c_str(), R_OK) == 0;  // the super-user reads it all the same

  struct Case {
    const char* what;
    std::string path;
    std::string message;  // empty: read
  };
  const std::vector<Case> cases = {
      {"directory", dir_.string(), dir_.string() + ": not a regular file"},
      {"FIFO with a writer that never closes", fifo, fifo + ": not a regular file"},
      {"/dev/zero", "/dev/zero", "/dev/zero: not a regular file"},
      {"link to /dev/zero", zeroLink, zeroLink + ": not a regular file"},
      {"/proc file", "/proc/self/status", "/proc/self/status: not a regular file"},
      {"missing file", missing, missing + ": cannot be opened (No such file or directory)"},
      {"no read permission", locked, root ? "" : locked + ": cannot be opened (Permission denied)"},
  };
  for (const Decoder& d : kDecoders) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(d.name) + ", " + c.what);
      Session s;
      const DecodeResult r = d.decode(s, c.path, {});
      if (c.message.empty()) {
        EXPECT_TRUE(r.ok()) << r.message;
        continue;
      }
      EXPECT_EQ(r.status, DecodeStatus::CannotOpen);
      EXPECT_EQ(r.message, c.message);
      EXPECT_EQ(s.FrameCount(), 0);
    }
  }
}

TEST_F(InputFileTest, NamesAreBytes) {
  // Latin-1 "é" alone: not UTF-8, and a good file name all the same.
  const std::string kss = PathOf("lat\xE9.kss");
  const std::string log = PathOf("lat\xE9_99901.log");
  fx::WriteFile(kss, KissBytes());
  fx::WriteFile(log, fx::ToBytes(LogText()));
  const std::string link = PathOf("link\xFF.kss");
  fs::create_symlink(kss, link);
  for (const std::string& path : {kss, link}) {
    Session s;
    const DecodeResult r = DecodeKissFile(s, path);
    EXPECT_TRUE(r.ok()) << r.message;
    EXPECT_EQ(s.FrameCount(), 1);
  }
  Session s;
  EXPECT_TRUE(DecodeServerLog(s, log).ok());
  EXPECT_EQ(s.FrameCount(), 1);

  const std::string gone = PathOf("gon\xE9.kss");
  EXPECT_EQ(DecodeKissFile(s, gone).message, gone + ": cannot be opened (No such file or directory)");
}

// A stream (standard input in a batch run) is read to its end, however its
// writer cuts it up, and decoded as the kind it is said to be.
TEST_F(InputFileTest, StreamsAreReadToTheirEnd) {
  // Far more than a pipe holds, so the reader meets short reads and waits.
  constexpr int kFrames = 3000;
  std::vector<Bytes> frames;
  std::string log;
  for (int i = 0; i < kFrames; ++i) {
    frames.push_back(fx::TelemetryFrame(std::to_string(i)));
    log += fx::TelemetryLine(std::to_string(i)) + "\n";
  }
  const Bytes kissBytes = fx::PairedFends(frames);
  for (const Decoder& d : kDecoders) {
    for (bool nonBlocking : {false, true}) {
      SCOPED_TRACE(std::string(d.name) + (nonBlocking ? ", non-blocking pipe" : ", pipe"));
      const std::string bytes = d.serverLog ? log : std::string(kissBytes.begin(), kissBytes.end());
      int ends[2];
      ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
      const FileDescriptor readEnd(ends[0]);
      if (nonBlocking) ::fcntl(readEnd.get(), F_SETFL, O_NONBLOCK);
      std::thread writer([fd = ends[1], &bytes] {
        // Uneven pieces, with pauses, as a slow producer writes.
        std::size_t done = 0;
        for (std::size_t piece = 1; done < bytes.size(); piece = piece * 3 % 4093 + 1) {
          const std::size_t n = std::min(piece, bytes.size() - done);
          const ssize_t w = ::write(fd, bytes.data() + done, n);
          if (w <= 0) break;
          done += static_cast<std::size_t>(w);
          if (piece % 7 == 0) std::this_thread::yield();
        }
        ::close(fd);
      });
      Session s;
      const DecodeResult r = DecodeInputStream(s, readEnd.get(), "standard input", d.serverLog ? InputKind::ServerLog : InputKind::KissFile);
      writer.join();
      EXPECT_TRUE(r.ok()) << r.message;
      ASSERT_EQ(s.FrameCount(), kFrames);
      EXPECT_EQ(s.Store().record(kFrames).Values[0], kFrames - 1);
    }
  }

  // A stream that fails names itself.
  Session s;
  const DecodeResult r = DecodeInputStream(s, -1, "standard input", InputKind::KissFile);
  EXPECT_EQ(r.status, DecodeStatus::ReadError);
  EXPECT_EQ(r.message, "standard input: cannot be read (Bad file descriptor)");
}

TEST_F(InputFileTest, DashReadsStandardInput) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  const std::string text = LogText() + LogText();
  ASSERT_EQ(::write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(ends[1]);
  const int savedStdin = ::dup(STDIN_FILENO);
  ASSERT_GE(savedStdin, 0);
  ASSERT_EQ(::dup2(ends[0], STDIN_FILENO), STDIN_FILENO);
  ::close(ends[0]);
  Session s;
  const DecodeResult r = DecodeInput(s, "-", InputKind::ServerLog);
  ::dup2(savedStdin, STDIN_FILENO);
  ::close(savedStdin);
  EXPECT_TRUE(r.ok()) << r.message;
  EXPECT_EQ(s.FrameCount(), 2);

  // Anything else is a path, "./-" included.
  fx::WriteFile(PathOf("-"), KissBytes());
  Session k;
  EXPECT_TRUE(DecodeInput(k, PathOf("-"), InputKind::KissFile).ok());
  EXPECT_EQ(k.FrameCount(), 1);
}

}  // namespace
}  // namespace qz7rv
