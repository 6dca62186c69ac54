// Writing outputs: what may be replaced, what is kept of the file replaced,
// and what a signal in the middle of a write leaves.
#include "files/replace_file.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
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

// The path is followed one name at a time, each link read and followed as
// the kernel would follow it: the file at the end is the one replaced, and
// every link on the way stays a link.
TEST_F(OutputFileTest, PathsAreFollowedOneNameAtATime) {
  fs::create_directories(PathOf("real"));
  const std::string table = PathOf("real/table.csv");
  fs::create_directory_symlink("real", PathOf("to-real"));
  fs::create_symlink("to-real/table.csv", PathOf("chain"));
  fs::create_symlink(table, PathOf("absolute"));
  fs::create_symlink("loop", PathOf("loop"));
  const std::vector<std::pair<const char*, std::string>> written{
      {"through a link to a directory", PathOf("to-real/table.csv")},
      {"a link whose text passes through another link", PathOf("chain")},
      {"a link with an absolute text", PathOf("absolute")},
      {"dot and dot-dot", PathOf("real/../to-real/./table.csv")},
  };
  for (const auto& [what, path] : written) {
    SCOPED_TRACE(what);
    WriteBytes(table, kEarlierTable);
    const OutputResult r = WriteOutputFile(path, kNewTable, std::vector<std::string>{input_});
    ASSERT_TRUE(r.Written) << r.Message;
    EXPECT_EQ(ReadBytes(table), kNewTable);
    EXPECT_TRUE(LeftTemporaries().empty());
  }
  for (const char* link : {"to-real", "chain", "absolute"}) EXPECT_TRUE(fs::is_symlink(PathOf(link))) << link;

  std::vector<std::pair<std::string, std::string>> refused{
      {PathOf("loop"), PathOf("loop") + ": cannot be written (Too many levels of symbolic links)"},
      {table + "/", table + "/: cannot be written (Not a directory)"},
      {PathOf("new.csv/"), PathOf("new.csv/") + ": cannot be written (Is a directory)"},
  };
  // Another user's link on the way is no more followed than one at the end.
  if (IsRoot()) {
    fs::create_directory_symlink(PathOf("real"), PathOf("theirs"));
    ASSERT_EQ(::lchown(PathOf("theirs").c_str(), 65534, 65534), 0);
    refused.push_back({PathOf("theirs/table.csv"), PathOf("theirs/table.csv") + ": a link owned by another user"});
  }
  WriteBytes(table, kEarlierTable);
  for (const auto& [path, message] : refused) {
    SCOPED_TRACE(path);
    EXPECT_EQ(WriteOutputFile(path, kNewTable).Message, message);
    EXPECT_EQ(ReadBytes(table), kEarlierTable);
  }
  EXPECT_FALSE(fs::exists(PathOf("new.csv")));
  EXPECT_TRUE(LeftTemporaries().empty());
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

// Runs `body` as in a program started with standard output going to `fd`,
// then puts it back.
void WithStandardOutput(int fd, const std::function<void()>& body) {
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  ASSERT_GE(saved, 0);
  ASSERT_EQ(::dup2(fd, STDOUT_FILENO), STDOUT_FILENO);
  RecordStartingDescriptors();
  body();
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  RecordStartingDescriptors();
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
  const rlimit noCore{0, 0};  // SIGQUIT would leave a core file
  ::setrlimit(RLIMIT_CORE, &noCore);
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
  // Every signal that ends the program by default, not only the usual three.
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGRTMIN + 2}) {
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

// A file size limit (ulimit -f) makes the write fail with its reason rather
// than end the program with SIGXFSZ; the earlier table stays.
TEST_F(OutputFileTest, FileSizeLimitFailsTheWriteAndKeepsTheEarlierOutput) {
  const std::string table = PathOf("table.csv");
  WriteBytes(table, kEarlierTable);
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    InstallOutputCleanupOnSignals();
    const rlimit limit{4096, 4096};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(90);
    const OutputResult r = WriteOutputFile(table, std::string(1 << 20, '7'));
    const std::string said = r.Written ? "written" : r.Message;
    ::_exit(::write(ends[1], said.data(), said.size()) == static_cast<ssize_t>(said.size()) ? 0 : 91);
  }
  ::close(ends[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  std::string said(512, '\0');
  const ssize_t n = ::read(ends[0], said.data(), said.size());
  ::close(ends[0]);
  said.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  EXPECT_EQ(said, table + ": cannot be written (File too large)");
  EXPECT_EQ(ReadBytes(table), kEarlierTable);
  EXPECT_TRUE(LeftTemporaries().empty());
}

TEST(OutputDescriptors, PathsThatNameADescriptorOfOurs) {
  const std::string own = "/proc/" + std::to_string(::getpid()) + "/fd/";
  const std::vector<std::pair<std::string, std::optional<int>>> cases{
      {"-", 1},
      {"/dev/stdout", 1},
      {"/dev/stderr", 2},
      {"/dev/fd/7", 7},
      {"/proc/self/fd/12", 12},
      {"/proc/thread-self/fd/4", 4},
      {own + "3", 3},
      {"/dev/fd/", std::nullopt},
      {"/dev/fd/1x", std::nullopt},
      {"/dev/stdout.csv", std::nullopt},
      {"/proc/self/fdinfo/1", std::nullopt},
      {"dev/stdout", std::nullopt},
  };
  for (const auto& [path, fd] : cases) EXPECT_EQ(OutputDescriptorOf(path), fd) << path;
}

// "-o /dev/stdout >> run.log" appends to run.log as "-o -" does, never
// replaces it; the same for any descriptor named by its path.
TEST_F(OutputFileTest, DescriptorPathsWriteThroughTheDescriptor) {
  const std::string log = PathOf("run.log");
  const std::string earlier = "earlier line\n";
  for (const std::string path : {"/dev/stdout", "/proc/self/fd/1", "/dev/fd/1"}) {
    SCOPED_TRACE(path);
    WriteBytes(log, earlier);
    const ino_t inode = StatOf(log).st_ino;
    const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    OutputResult r;
    WithStandardOutput(fd, [&] {
      OutputFile out;
      r = out.Open(path, std::vector<std::string>{input_});
      if (!r.Written) return;
      out.Append(kNewTable);
      r = out.Finish();
    });
    ::close(fd);
    EXPECT_TRUE(r.Written) << r.Message;
    EXPECT_EQ(ReadBytes(log), earlier + kNewTable);
    EXPECT_EQ(StatOf(log).st_ino, inode);
    EXPECT_TRUE(LeftTemporaries().empty());
  }
  // A descriptor of its own the program was started with (`3>> run.log`),
  // and one that leads to the input.
  const int other = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(other, 0);
  const int input = ::open(input_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(input, 0);
  RecordStartingDescriptors();
  const OutputResult direct = WriteOutputFile("/proc/self/fd/" + std::to_string(other), kNewTable);
  ::close(other);
  EXPECT_TRUE(direct.Written) << direct.Message;
  EXPECT_EQ(ReadBytes(log), earlier + kNewTable + kNewTable);
  const std::string inputPath = "/dev/fd/" + std::to_string(input);
  const OutputResult refused = WriteOutputFile(inputPath, kNewTable, std::vector<std::string>{input_});
  ::close(input);
  EXPECT_EQ(refused.Message, inputPath + ": is the input file");
  EXPECT_EQ(ReadBytes(input_), "\xC0 a recording \xC0");
  RecordStartingDescriptors();
}

// Only a descriptor that the program was started with, open for writing,
// is the user's to name: any other number is closed, or one the program
// opened for itself (a socket, its own temporary file, the descriptor an
// earlier one was closed to make room for). Each is refused before anything
// is made, with the system's word for writing to no descriptor.
TEST_F(OutputFileTest, OnlyDescriptorsOpenForWritingAtTheStartAreTheUsers) {
  const std::string log = PathOf("run.log");
  WriteBytes(log, "");
  const int readOnly = ::open(log.c_str(), O_RDONLY | O_CLOEXEC);
  const int place = ::open(log.c_str(), O_PATH | O_CLOEXEC);
  const int closedLater = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(readOnly, 0);
  ASSERT_GE(place, 0);
  ASSERT_GE(closedLater, 0);
  RecordStartingDescriptors();
  // Closed, then its number taken by a file of the program's own.
  ::close(closedLater);
  const std::string own = PathOf("own");
  ASSERT_EQ(::open(own.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600), closedLater);
  const int opened = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);  // after the start
  ASSERT_GE(opened, 0);
  int unused = opened + 1;
  while (::fcntl(unused, F_GETFD) != -1) ++unused;

  for (const int fd : {unused, opened, closedLater, readOnly, place}) {
    for (const std::string& path : {"/dev/fd/" + std::to_string(fd), "/proc/self/fd/" + std::to_string(fd)}) {
      SCOPED_TRACE(path);
      const std::string message = path + ": cannot be written (Bad file descriptor)";
      EXPECT_EQ(CheckOutputPath(path), message);
      EXPECT_EQ(WriteOutputFile(path, kNewTable).Message, message);
      OutputFile out;
      const OutputResult r = out.Open(path);
      EXPECT_FALSE(r.Written);
      EXPECT_EQ(r.Message, message);
    }
  }
  EXPECT_EQ(ReadBytes(log), "");
  EXPECT_EQ(ReadBytes(own), "");
  for (const int fd : {readOnly, place, closedLater, opened}) ::close(fd);
  RecordStartingDescriptors();
}

// A link that another user put at the output's path (beside an input in a
// shared folder, say) is not followed: it could lead anywhere the victim
// may write. The user's own links are (LinkToATableStaysALink).
TEST_F(OutputFileTest, AnotherUsersLinkIsNotFollowed) {
  if (!IsRoot()) GTEST_SKIP() << "only the super-user can make a link that belongs to another user";
  const std::string keys = PathOf("authorized_keys");
  WriteBytes(keys, "ssh-ed25519 AAAA me\n");
  const std::string link = PathOf("pass.csv");
  fs::create_symlink(keys, link);
  ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0);
  EXPECT_EQ(CheckOutputPath(link), link + ": a link owned by another user");
  const OutputResult r = WriteOutputFile(link, kNewTable, std::vector<std::string>{input_});
  EXPECT_FALSE(r.Written);
  EXPECT_EQ(r.Message, link + ": a link owned by another user");
  EXPECT_EQ(ReadBytes(keys), "ssh-ed25519 AAAA me\n");
  EXPECT_TRUE(fs::is_symlink(link));
}

// An ACL as the system keeps it: a version, then (tag, permissions, id)
// entries, little-endian.
std::string AclBytes(std::initializer_list<std::array<std::uint32_t, 3>> entries) {
  std::string bytes;
  auto put = [&bytes](std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  put(2, 4);
  for (const auto& e : entries) {
    put(e[0], 2);
    put(e[1], 2);
    put(e[2], 4);
  }
  return bytes;
}

std::string Attribute(const std::string& path, const char* name) {
  std::string value(4096, '\0');
  const ssize_t n = ::getxattr(path.c_str(), name, value.data(), value.size());
  return n < 0 ? "<none: " + std::string(std::strerror(errno)) + ">" : value.substr(0, static_cast<std::size_t>(n));
}

// The ACL and extended attributes of a replaced table come along, and the
// directory's default ACL gives the new file to no one else: a 0600 table
// shared with one named user stays exactly that.
TEST_F(OutputFileTest, AclAndExtendedAttributesAreKept) {
  constexpr std::uint32_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kMask = 0x10, kOther = 0x20;
  constexpr std::uint32_t kNoId = 0xFFFFFFFF;
  const std::string table = PathOf("shared.csv");
  WriteBytes(table, kEarlierTable);
  ::chmod(table.c_str(), 0600);
  const std::string acl = AclBytes({{kUserObj, 6, kNoId}, {kUser, 6, 65534}, {kGroupObj, 0, kNoId}, {kMask, 6, kNoId},
                                    {kOther, 0, kNoId}});
  if (::setxattr(table.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
    GTEST_SKIP() << "no ACLs here: " << std::strerror(errno);
  }
  ASSERT_EQ(::setxattr(table.c_str(), "user.origin", "pass 99901", 10, 0), 0);
  // Whatever the directory hands new files: here another user may read and write them.
  const std::string inherited = AclBytes({{kUserObj, 7, kNoId}, {kUser, 7, 65533}, {kGroupObj, 5, kNoId},
                                          {kMask, 7, kNoId}, {kOther, 5, kNoId}});
  ASSERT_EQ(::setxattr(dir_.c_str(), "system.posix_acl_default", inherited.data(), inherited.size(), 0), 0);
  const std::string aclBefore = Attribute(table, "system.posix_acl_access");
  const mode_t modeBefore = StatOf(table).st_mode;

  const OutputResult r = WriteOutputFile(table, kNewTable, std::vector<std::string>{input_});
  ASSERT_TRUE(r.Written) << r.Message;
  EXPECT_EQ(ReadBytes(table), kNewTable);
  EXPECT_EQ(Attribute(table, "system.posix_acl_access"), aclBefore);
  EXPECT_EQ(Attribute(table, "user.origin"), "pass 99901");
  EXPECT_EQ(StatOf(table).st_mode, modeBefore);

  // A table without an ACL gets none from the directory either.
  const std::string plain = PathOf("plain.csv");
  WriteBytes(plain, kEarlierTable);
  ::removexattr(plain.c_str(), "system.posix_acl_access");  // the one it was made with
  ::chmod(plain.c_str(), 0600);
  ASSERT_TRUE(WriteOutputFile(plain, kNewTable).Written);
  EXPECT_EQ(Attribute(plain, "system.posix_acl_access"), "<none: No data available>");
  EXPECT_EQ(StatOf(plain).st_mode & 07777, 0600u);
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
