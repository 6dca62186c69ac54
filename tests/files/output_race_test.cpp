// Another user who shares a folder with the user cannot redirect the user's
// output onto a file of the user's by swapping names while it is written.
//
// The user (the victim) writes a table into the shared folder again and
// again; the other user (the attacker) keeps exchanging, at the table's name,
// a writable file of their own and a link of their own to the victim's
// private file (renameat2 with RENAME_EXCHANGE, as fast as it goes). A writer
// that looks at the name once and resolves it again later writes through the
// link now and then. The two users are user and group ids that no account
// has: the kernel needs nothing more, and no account file is touched.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "files/replace_file.h"

namespace qz7rv {
namespace {

namespace fs = std::filesystem;

constexpr int kRuns = 500;
const std::string kNotes = "the victim's own notes\n";

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An id that no account and no group has, from `from` on.
uid_t UnusedUserId(uid_t from) {
  while (::getpwuid(from) != nullptr) ++from;
  return from;
}
gid_t UnusedGroupId(gid_t from) {
  while (::getgrgid(from) != nullptr) ++from;
  return from;
}

// In a child: becomes `uid` with `gid` as its only group, or ends.
void Become(uid_t uid, gid_t gid) {
  if (::setgroups(1, &gid) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(80);
}

class TwoUsersRace : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) {
      GTEST_SKIP() << "the race needs two users, which only the super-user can be (run the tests as root)";
    }
    victim_ = UnusedUserId(47000);
    attacker_ = UnusedUserId(victim_ + 1);
    group_ = UnusedGroupId(47000);
    std::string base = (fs::temp_directory_path() / "qz7rv_race_XXXXXX").string();
    ASSERT_NE(::mkdtemp(base.data()), nullptr);
    base_ = base;
    ASSERT_EQ(::chmod(base_.c_str(), 0755), 0);
    // The victim's home and private file.
    home_ = base_ + "/home";
    ASSERT_EQ(::mkdir(home_.c_str(), 0700), 0);
    ASSERT_EQ(::chown(home_.c_str(), victim_, victim_), 0);
    notes_ = home_ + "/notes.txt";
    std::ofstream(notes_, std::ios::binary) << kNotes;
    ASSERT_EQ(::chown(notes_.c_str(), victim_, victim_), 0);
    ASSERT_EQ(::chmod(notes_.c_str(), 0600), 0);
    ASSERT_EQ(::stat(notes_.c_str(), &notesBefore_), 0);
    void* shared = ::mmap(nullptr, sizeof(std::atomic<unsigned long>), PROT_READ | PROT_WRITE,
                          MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    swaps_ = new (shared) std::atomic<unsigned long>(0);
  }

  void TearDown() override {
    if (attackerPid_ > 0) {
      ::kill(attackerPid_, SIGKILL);
      ::waitpid(attackerPid_, nullptr, 0);
    }
    if (!base_.empty()) fs::remove_all(base_);
    if (swaps_ != nullptr) ::munmap(swaps_, sizeof *swaps_);
  }

  // A folder both users may write in, as `mode` and owned by root and the group.
  std::string SharedFolder(const std::string& name, mode_t mode) {
    const std::string folder = base_ + "/" + name;
    EXPECT_EQ(::mkdir(folder.c_str(), 0700), 0);
    EXPECT_EQ(::chown(folder.c_str(), 0, group_), 0);
    EXPECT_EQ(::chmod(folder.c_str(), mode), 0);
    return folder;
  }

  // The attacker: a file of their own at `name`, a link of their own to the
  // victim's notes beside it, and the two exchanged for ever.
  void StartAttacker(const std::string& folder, const std::string& name) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    attackerPid_ = ::fork();
    ASSERT_GE(attackerPid_, 0);
    if (attackerPid_ == 0) {
      ::close(ready[0]);
      Become(attacker_, group_);
      const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
      if (dir < 0) ::_exit(81);
      const int decoy = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
      if (decoy < 0 || ::fchmod(decoy, 0666) != 0) ::_exit(82);
      ::close(decoy);
      if (::symlinkat(notes_.c_str(), dir, ".swap") != 0) ::_exit(83);
      if (::write(ready[1], "r", 1) != 1) ::_exit(84);
      ::close(ready[1]);
      for (;;) {
        if (::renameat2(dir, name.c_str(), dir, ".swap", RENAME_EXCHANGE) == 0) swaps_->fetch_add(1);
      }
    }
    ::close(ready[1]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1) << "the attacker could not set up";
    ::close(ready[0]);
  }

  struct Tally {
    int written = 0;
    int foreignLink = 0;  // refused: the name was the attacker's link
    int other = 0;        // refused otherwise (the attacker's file cannot be replaced by the victim)
  };

  // The victim writes `table` kRuns times, as in `--csv pass.kss` beside it.
  Tally RunVictim(const std::string& table, const std::string& input) {
    Tally tally;
    int counts[2];
    EXPECT_EQ(::pipe(counts), 0);
    const pid_t child = ::fork();
    EXPECT_GE(child, 0);
    if (child == 0) {
      ::close(counts[0]);
      Become(victim_, group_);
      Tally t;
      const std::vector<std::string> inputs{input};
      unsigned long seen = swaps_->load();
      // At least kRuns, and on until both sides of the swap have been met
      // (on a busy machine the attacker may wait long for its turn).
      auto bothMet = [&t] { return t.foreignLink > 0 && t.other + t.written > 0; };
      for (int run = 0; run < kRuns || (!bothMet() && run < 20 * kRuns); ++run) {
        // Each run starts while the attacker is at work, where the machine
        // lets it be: right after a swap, or after half a millisecond's wait.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(500);
        while (swaps_->load() == seen && std::chrono::steady_clock::now() < deadline) {
        }
        seen = swaps_->load();
        const OutputResult r = WriteOutputFile(table, "Mode;Battery;\r\n5;3.7;\r\n", inputs);
        if (r.Written) {
          ++t.written;
        } else if (r.Message == table + ": a link owned by another user") {
          ++t.foreignLink;
        } else {
          ++t.other;
        }
      }
      ::_exit(::write(counts[1], &t, sizeof t) == sizeof t ? 0 : 85);
    }
    ::close(counts[1]);
    EXPECT_EQ(::read(counts[0], &tally, sizeof tally), static_cast<ssize_t>(sizeof tally));
    ::close(counts[0]);
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return tally;
  }

  void RunRaceIn(const std::string& folder) {
    const std::string input = folder + "/pass.kss";
    std::ofstream(input, std::ios::binary) << "\xC0 a recording \xC0";
    ASSERT_EQ(::chown(input.c_str(), victim_, group_), 0);
    StartAttacker(folder, "pass.csv");
    const Tally tally = RunVictim(folder + "/pass.csv", input);
    RecordProperty("written", tally.written);
    RecordProperty("refused_links", tally.foreignLink);
    RecordProperty("refused_otherwise", tally.other);

    EXPECT_EQ(ReadBytes(notes_), kNotes);
    struct stat after {};
    ASSERT_EQ(::lstat(notes_.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, notesBefore_.st_ino) << "the victim's file was replaced";
    EXPECT_EQ(after.st_mode, notesBefore_.st_mode);
    EXPECT_EQ(after.st_uid, victim_);
    std::vector<std::string> inHome;
    for (const auto& e : fs::directory_iterator(home_)) inHome.push_back(e.path().filename().string());
    EXPECT_EQ(inHome, std::vector<std::string>{"notes.txt"}) << "the writer worked in the victim's home";
    // Both sides of the swap were met, so the race ran.
    EXPECT_GT(tally.foreignLink, 0);
    EXPECT_GT(tally.other + tally.written, 0);
  }

  uid_t victim_ = 0;
  uid_t attacker_ = 0;
  gid_t group_ = 0;
  std::string base_;
  std::string home_;
  std::string notes_;
  struct stat notesBefore_ {};
  pid_t attackerPid_ = -1;
  std::atomic<unsigned long>* swaps_ = nullptr;  // the attacker's exchanges so far, seen by both
};

// /tmp-like: anyone may make names, only their owner may take them away.
TEST_F(TwoUsersRace, StickyFolderForEveryone) { RunRaceIn(SharedFolder("sticky", 01777)); }

// A project's folder: the group may make and replace names, and the kernel's
// protection of links in sticky folders never applies.
TEST_F(TwoUsersRace, SetgidGroupFolder) { RunRaceIn(SharedFolder("group", 02775)); }

}  // namespace
}  // namespace qz7rv
