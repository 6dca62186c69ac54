// Writing outputs: what may be replaced, what is kept of the file replaced,
// and what a signal in the middle of a write leaves.
#include "files/replace_file.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace qz7rv {
namespace {

namespace fs = std::filesystem;

const std::string kEarlierTable = "Mode;Battery;\r\n1;3700;\r\n2;3650;\r\n";
const std::string kNewTable = "Mode;Battery;\r\n5;3800;\r\n";

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

bool IsRoot() { return ::geteuid() == 0; }

class OutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = (fs::temp_directory_path() / ("qz7rv_output_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name()))
               .string();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    input_ = PathOf("a.kss");
    WriteBytes(input_, "\xC0 a recording \xC0");
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string PathOf(const std::string& name) const { return dir_ + "/" + name; }
  // Temporary files of ours left anywhere below the test directory.
  std::vector<std::string> LeftTemporaries() const {
    std::vector<std::string> left;
    for (const auto& e : fs::recursive_directory_iterator(dir_)) {
      if (e.path().filename().string().starts_with(".qz7rv_")) left.push_back(e.path().string());
    }
    return left;
  }

  std::string dir_;
  std::string input_;
};

// Every refusal leaves what was at the path as it was, and no temporary file.
TEST_F(OutputFileTest, RefusedOutputsLeaveEverythingAsItWas) {
  fs::create_directories(PathOf("sub"));
  fs::create_hard_link(input_, PathOf("hardlink.csv"));
  fs::create_symlink(input_, PathOf("symlink.csv"));
  fs::create_symlink(PathOf("nowhere.csv"), PathOf("dangling.csv"));
  ASSERT_EQ(::mkfifo(PathOf("fifo.csv").c_str(), 0600), 0);
  // A reader that never reads: an output written into the FIFO would block.
  const int fifoReader = ::open(PathOf("fifo.csv").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fifoReader, 0);
  WriteBytes(PathOf("plain"), "x");

  struct Case {
    const char* what;
    std::string output;
    std::string message;
  };
  std::vector<Case> cases = {
      {"the input itself", input_, input_ + ": is the input file"},
      {"another spelling of the input", dir_ + "/sub/.././a.kss", dir_ + "/sub/.././a.kss: is the input file"},
      {"a hard link to the input", PathOf("hardlink.csv"), PathOf("hardlink.csv") + ": is the input file"},
      {"a symbolic link to the input", PathOf("symlink.csv"), PathOf("symlink.csv") + ": is the input file"},
      {"a directory", PathOf("sub"), PathOf("sub") + ": not a regular file"},
      {"a FIFO", PathOf("fifo.csv"), PathOf("fifo.csv") + ": not a regular file"},
      {"a link that leads nowhere", PathOf("dangling.csv"), PathOf("dangling.csv") + ": not a regular file"},
      {"a missing directory", PathOf("missing/t.csv"), PathOf("missing/t.csv") + ": cannot be written (No such file or directory)"},
      {"a file taken for a directory", PathOf("plain/t.csv"), PathOf("plain/t.csv") + ": cannot be written (Not a directory)"},
  };
  // Device nodes: copies of /dev/null and /dev/full, which only the
  // super-user can make.
  if (IsRoot()) {
    ASSERT_EQ(::mknod(PathOf("null.csv").c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
    ASSERT_EQ(::mknod(PathOf("full.csv").c_str(), S_IFCHR | 0666, ::makedev(1, 7)), 0);
    cases.push_back({"a copy of /dev/null", PathOf("null.csv"), PathOf("null.csv") + ": not a regular file"});
    cases.push_back({"a copy of /dev/full", PathOf("full.csv"), PathOf("full.csv") + ": not a regular file"});
  }

  const std::vector<std::string> inputs = {PathOf("other.kss"), input_};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    struct stat before {};
    const bool existed = ::lstat(c.output.c_str(), &before) == 0;
    EXPECT_EQ(CheckOutputPath(c.output, inputs), c.message);
    const OutputResult r = WriteOutputFile(c.output, kNewTable, inputs);
    EXPECT_FALSE(r.Written);
    EXPECT_EQ(r.Message, c.message);
    if (existed) {
      const struct stat after = StatOf(c.output);
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(after.st_mode, before.st_mode);
      EXPECT_EQ(after.st_rdev, before.st_rdev);
    }
    EXPECT_TRUE(LeftTemporaries().empty());
  }
  EXPECT_EQ(ReadBytes(input_), "\xC0 a recording \xC0");
  EXPECT_FALSE(fs::exists(PathOf("nowhere.csv")));
  ::close(fifoReader);
}

TEST_F(OutputFileTest, ReplacedFileKeepsItsModeAndOwnerAndAppearsWhole) {
  struct Case {
    const char* what;
    mode_t mode;
    bool otherOwner;  // a file of another user and group (only the super-user can keep that)
  };
  std::vector<Case> cases = {{"0600 table", 0600, false}, {"0640 table", 0640, false}, {"0664 table", 0664, false}};
  if (IsRoot()) cases.push_back({"0640 table of another user", 0640, true});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = PathOf("table.csv");
    WriteBytes(path, kEarlierTable);
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    if (c.otherOwner) {
      ASSERT_EQ(::chown(path.c_str(), 4321, 4322), 0);
    }
    const struct stat before = StatOf(path);

    const OutputResult r = WriteOutputFile(path, kNewTable, std::vector<std::string>{input_});
    ASSERT_TRUE(r.Written) << r.Message;
    EXPECT_TRUE(r.Message.empty());
    EXPECT_EQ(ReadBytes(path), kNewTable);
    const struct stat after = StatOf(path);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_NE(after.st_ino, before.st_ino) << "replaced by a rename, never rewritten in place";
    EXPECT_TRUE(LeftTemporaries().empty());
  }

  // A new file takes the usual mode (0666 less the umask).
  const mode_t mask = ::umask(022);
  ::umask(mask);
  const std::string fresh = PathOf("fresh.csv");
  ASSERT_TRUE(WriteOutputFile(fresh, kNewTable).Written);
  EXPECT_EQ(StatOf(fresh).st_mode & 0777, 0666 & ~mask);
}

// What an ordinary user may not do to a file is not done by replacing it:
// a read-only table stays, and so does another user's table whose owner could
// not be kept. Run as the user nobody when the tests run as the super-user.
TEST_F(OutputFileTest, WhatTheUserMayNotWriteStaysAsItWas) {
  const std::string shared = PathOf("shared");
  fs::create_directories(shared);
  ::chmod(shared.c_str(), 0777);
  const std::string readOnly = shared + "/readonly.csv";
  const std::string othersTable = shared + "/others.csv";
  WriteBytes(readOnly, kEarlierTable);
  WriteBytes(othersTable, kEarlierTable);
  ::chmod(othersTable.c_str(), 0666);
  constexpr uid_t kNobody = 65534;
  if (IsRoot()) {
    ASSERT_EQ(::chown(readOnly.c_str(), kNobody, kNobody), 0);  // nobody's own file, made read-only
  }
  ::chmod(readOnly.c_str(), 0444);
  struct Case {
    std::string path;
    std::string message;
  };
  std::vector<Case> cases = {{readOnly, readOnly + ": cannot be written (Permission denied)"}};
  // Only the super-user can hand a file to another user.
  if (IsRoot()) cases.push_back({othersTable, othersTable + ": cannot be written with its owner kept (Operation not permitted)"});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (IsRoot() && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(90);
      const OutputResult r = WriteOutputFile(c.path, kNewTable);
      const std::string said = r.Written ? "written" : r.Message;
      ::_exit(::write(ends[1], said.data(), said.size()) == static_cast<ssize_t>(said.size()) ? 0 : 91);
    }
    ::close(ends[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::string said(512, '\0');
    const ssize_t n = ::read(ends[0], said.data(), said.size());
    ::close(ends[0]);
    said.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    EXPECT_EQ(said, c.message);
    EXPECT_EQ(ReadBytes(c.path), kEarlierTable);
    EXPECT_TRUE(LeftTemporaries().empty());
  }
}

TEST_F(OutputFileTest, LinkToATableStaysALink) {
  const std::string table = PathOf("real.csv");
  WriteBytes(table, kEarlierTable);
  ::chmod(table.c_str(), 0600);
  fs::create_symlink("real.csv", PathOf("link.csv"));
  const OutputResult r = WriteOutputFile(PathOf("link.csv"), kNewTable, std::vector<std::string>{input_});
  ASSERT_TRUE(r.Written) << r.Message;
  EXPECT_TRUE(fs::is_symlink(PathOf("link.csv")));
  EXPECT_EQ(ReadBytes(table), kNewTable);
  EXPECT_EQ(StatOf(table).st_mode & 0777, 0600u);
}

TEST_F(OutputFileTest, NamesAreBytes) {
  const std::string path = PathOf("lat\xE9.csv");
  ASSERT_TRUE(WriteOutputFile(path, kNewTable).Written);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.kss", "lat\xE9.csv"}));
  EXPECT_EQ(ReadBytes(path), kNewTable);
}

// Runs `body` with standard output going to `fd`, then puts it back.
void WithStandardOutput(int fd, const std::function<void()>& body) {
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  ASSERT_GE(saved, 0);
  ASSERT_EQ(::dup2(fd, STDOUT_FILENO), STDOUT_FILENO);
  body();
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
}

TEST_F(OutputFileTest, DashWritesToStandardOutput) {
  const std::string captured = PathOf("captured");
  const int fd = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  OutputResult r;
  WithStandardOutput(fd, [&] { r = WriteOutputFile("-", kNewTable, std::vector<std::string>{input_}); });
  ::close(fd);
  EXPECT_TRUE(r.Written) << r.Message;
  EXPECT_EQ(ReadBytes(captured), kNewTable);
  EXPECT_EQ(CheckOutputPath("-", std::vector<std::string>{input_}), "");

  // Standard output appending to an input file ("-o - a.kss >> a.kss") is refused.
  const int append = ::open(input_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(append, 0);
  WithStandardOutput(append, [&] { r = WriteOutputFile("-", kNewTable, std::vector<std::string>{input_}); });
  ::close(append);
  EXPECT_FALSE(r.Written);
  EXPECT_EQ(r.Message, "standard output: is the input file");
  EXPECT_EQ(ReadBytes(input_), "\xC0 a recording \xC0");

  // A closed pipe says why.
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  ::close(ends[0]);
  const auto oldPipe = std::signal(SIGPIPE, SIG_IGN);
  WithStandardOutput(ends[1], [&] { r = WriteOutputFile("-", kNewTable); });
  std::signal(SIGPIPE, oldPipe);
  ::close(ends[1]);
  EXPECT_FALSE(r.Written);
  EXPECT_EQ(r.Message, "standard output: cannot be written (Broken pipe)");
}

// In a child process: installs the cleanup, then writes a large table over
// an earlier one; as soon as the temporary file appears, a watcher thread
// sends the signal to the process. Never returns.
[[noreturn]] void WriteAndBeSignalled(const std::string& dir, const std::string& table, int signal, std::size_t size) {
  InstallOutputCleanupOnSignals();
  int ready[2];
  if (::pipe(ready) != 0) ::_exit(90);
  std::thread watcher([&] {
    // The signal goes to the process; this thread never takes it, so the
    // writing thread does, as in the program.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    const int in = ::inotify_init1(IN_CLOEXEC);
    if (in < 0 || ::inotify_add_watch(in, dir.c_str(), IN_CREATE) < 0) ::_exit(91);
    if (::write(ready[1], "r", 1) != 1) ::_exit(92);
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(in, buffer, sizeof buffer);
      if (n <= 0) ::_exit(93);
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0 && std::string(event->name).starts_with(".qz7rv_")) {
          ::kill(::getpid(), signal);
          for (;;) ::pause();
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  });
  watcher.detach();
  char c;
  if (::read(ready[0], &c, 1) != 1) ::_exit(94);
  const std::string bytes(size, '7');
  WriteOutputFile(table, bytes);
  ::_exit(0);  // the write ended before the signal came
}

TEST_F(OutputFileTest, SignalDuringAWriteRemovesTheTemporaryFileAndKeepsTheEarlierOutput) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    const std::string table = PathOf("table.csv");
    WriteBytes(table, kEarlierTable);
    bool signalled = false;
    // The write must still be running when the signal comes; a larger one
    // is tried should the machine have been quicker than the watcher.
    for (std::size_t size = std::size_t{16} << 20; size <= (std::size_t{256} << 20) && !signalled; size *= 4) {
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) WriteAndBeSignalled(dir_, table, signal, size);
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      if (WIFEXITED(status)) {
        ASSERT_EQ(WEXITSTATUS(status), 0) << "the child could not set up";
        WriteBytes(table, kEarlierTable);
        continue;
      }
      ASSERT_TRUE(WIFSIGNALED(status));
      EXPECT_EQ(WTERMSIG(status), signal) << "the program ends by the signal, as without the cleanup";
      signalled = true;
    }
    ASSERT_TRUE(signalled) << "every write finished before its signal";
    EXPECT_TRUE(LeftTemporaries().empty());
    EXPECT_EQ(ReadBytes(table), kEarlierTable);
  }
}

TEST(OutputSignals, IgnoredSignalsStayIgnored) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGHUP, SIG_IGN);  // as nohup starts a program
    InstallOutputCleanupOnSignals();
    ::raise(SIGHUP);
    struct sigaction term {};
    ::sigaction(SIGTERM, nullptr, &term);
    ::_exit(term.sa_handler == SIG_DFL || term.sa_handler == SIG_IGN ? 3 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace qz7rv
