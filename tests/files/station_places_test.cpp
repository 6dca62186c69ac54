// The station's places: which conf.ini applies (the XDG order, tried against
// real directories), the capture place and the state place, with one rule
// for the home directory.
#include "files/station_places.h"
#include "config/config.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace qz7rv {
namespace {

namespace fs = std::filesystem;

// The places' environment as a test gives it; the account's home is /account.
PlaceEnvironment Env(std::string xdgConfigHome, std::string home, std::string xdgConfigDirs, std::string programDirectory) {
  PlaceEnvironment env;
  env.xdgConfigHome = std::move(xdgConfigHome);
  env.home = std::move(home);
  env.accountHome = "/account";
  env.xdgConfigDirs = std::move(xdgConfigDirs);
  env.programDirectory = std::move(programDirectory);
  return env;
}

TEST(ConfigCandidates, DefaultsAreTheUsersConfigTheProgramsDirectoryAndEtcXdg) {
  EXPECT_EQ(ConfigFileCandidates(Env("", "/home/ann", "", "/opt/qz7rv/bin")),
            (std::vector<std::string>{"/home/ann/.config/qz7rv-decoder/conf.ini", "/opt/qz7rv/bin/conf.ini",
                                      "/etc/xdg/qz7rv-decoder/conf.ini"}));
}

TEST(ConfigCandidates, VariablesReplaceTheDefaultsAndOddEntriesAreLeftOut) {
  // XDG_CONFIG_HOME wins over HOME; empty and relative entries of
  // XDG_CONFIG_DIRS are no directories; a trailing "/" adds no second one.
  EXPECT_EQ(ConfigFileCandidates(Env("/cfg/", "/home/ann", ":etc/rel:/site/a::/site/b/:", "/usr/bin")),
            (std::vector<std::string>{"/cfg/qz7rv-decoder/conf.ini", "/usr/bin/conf.ini",
                                      "/site/a/qz7rv-decoder/conf.ini", "/site/b/qz7rv-decoder/conf.ini"}));
  // A relative XDG_CONFIG_HOME is ignored for HOME's .config; without HOME,
  // or with a relative one, the account's home directory counts, as it does
  // for every place.
  EXPECT_EQ(ConfigFileCandidates(Env("cfg", "/home/ann", "", "")).front(), "/home/ann/.config/qz7rv-decoder/conf.ini");
  EXPECT_EQ(ConfigFileCandidates(Env("", "", "/site", "")),
            (std::vector<std::string>{"/account/.config/qz7rv-decoder/conf.ini", "/site/qz7rv-decoder/conf.ini"}));
  EXPECT_EQ(ConfigFileCandidates(Env("", "home", "", "")).front(), "/account/.config/qz7rv-decoder/conf.ini");
}

// Places in a temporary tree, named by what they stand for.
enum Place { kXdgHome, kHomeConfig, kProgram, kSystemA, kSystemB, kNone };

struct LookupCase {
  const char* name;
  std::vector<Place> files;       // places that hold a conf.ini file
  bool setXdgConfigHome = true;   // XDG_CONFIG_HOME given (else only HOME)
  Place expected = kNone;
  Place directoryInstead = kNone;  // a place whose conf.ini is a directory
  Place danglingLink = kNone;      // a place whose conf.ini is a link to nothing
  Place fifoInstead = kNone;       // a place whose conf.ini is a FIFO
};

void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.name; }

class ConfigLookup : public ::testing::TestWithParam<LookupCase> {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("qz7rv_config_lookup_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path FileOf(Place p) const {
    switch (p) {
      case kXdgHome: return root_ / "xdg-home/qz7rv-decoder/conf.ini";
      case kHomeConfig: return root_ / "home/.config/qz7rv-decoder/conf.ini";
      case kProgram: return root_ / "bin/conf.ini";
      case kSystemA: return root_ / "site-a/qz7rv-decoder/conf.ini";
      case kSystemB: return root_ / "site-b/qz7rv-decoder/conf.ini";
      case kNone: break;
    }
    return {};
  }

  fs::path root_;
};

TEST_P(ConfigLookup, FirstExistingFileInXdgOrder) {
  const LookupCase& c = GetParam();
  for (Place p : c.files) {
    fs::create_directories(FileOf(p).parent_path());
    std::ofstream(FileOf(p)) << "TCP_PORT=1\n";
  }
  if (c.directoryInstead != kNone) fs::create_directories(FileOf(c.directoryInstead));
  if (c.danglingLink != kNone) {
    fs::create_directories(FileOf(c.danglingLink).parent_path());
    fs::create_symlink(root_ / "gone.ini", FileOf(c.danglingLink));
  }
  if (c.fifoInstead != kNone) {
    fs::create_directories(FileOf(c.fifoInstead).parent_path());
    ASSERT_EQ(::mkfifo(FileOf(c.fifoInstead).c_str(), 0600), 0);
  }
  fs::create_directories(root_ / "bin");

  const PlaceEnvironment search = Env(c.setXdgConfigHome ? (root_ / "xdg-home").string() : "", (root_ / "home").string(),
                                      (root_ / "site-a").string() + ":" + (root_ / "site-b").string(), (root_ / "bin").string());
  const std::optional<std::string> found = FindConfigFile(search);
  if (c.expected == kNone) {
    EXPECT_EQ(found, std::nullopt);
  } else {
    EXPECT_EQ(found, FileOf(c.expected).string());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Places, ConfigLookup,
    ::testing::Values(
        LookupCase{"UsersFileWinsOverEveryOther", {kXdgHome, kProgram, kSystemA, kSystemB}, true, kXdgHome},
        LookupCase{"HomeConfigWhenNoXdgConfigHome", {kHomeConfig, kProgram, kSystemA}, false, kHomeConfig},
        LookupCase{"HomeConfigNotConsultedWhenXdgConfigHomeIsSet", {kHomeConfig, kProgram}, true, kProgram},
        LookupCase{"BesideTheProgramBeforeTheSystem", {kProgram, kSystemA, kSystemB}, true, kProgram},
        LookupCase{"FirstSystemDirectory", {kSystemA, kSystemB}, true, kSystemA},
        LookupCase{"LaterSystemDirectory", {kSystemB}, true, kSystemB},
        LookupCase{"NoFileAnywhere", {}, true, kNone},
        // Found, to be named when read ("not a regular file"), not passed over in silence.
        LookupCase{"DirectoryNamedConfIniEndsTheSearch", {kProgram}, true, kXdgHome, kXdgHome},
        LookupCase{"DanglingLinkIsPassedOver", {kSystemB}, true, kSystemB, kNone, kXdgHome},
        // Found, to be refused when read, rather than passed over in silence.
        LookupCase{"FifoEndsTheSearch", {kProgram}, true, kXdgHome, kNone, kNone, kXdgHome}),
    [](const ::testing::TestParamInfo<LookupCase>& info) { return std::string(info.param.name); });

// A user's place that cannot be looked into (a config directory without
// search permission, a conf.ini that is a link loop) ends the search, and
// reading it says why, rather than the system's settings being taken in
// silence. The unreadable directory is tried as nobody under the super-user.
TEST(ConfigSearchEnds, WhereTheUsersPlaceCannotBeLookedInto) {
  const fs::path root = fs::temp_directory_path() / ("qz7rv_config_ends_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "site/qz7rv-decoder");
  fs::permissions(root, fs::perms::all);
  std::ofstream(root / "site/qz7rv-decoder/conf.ini") << "TCP_PORT=1\n";
  const std::string site = (root / "site").string();

  // A link loop.
  fs::create_directories(root / "loop/qz7rv-decoder");
  fs::create_symlink("conf.ini", root / "loop/qz7rv-decoder/conf.ini");
  const std::string loop = (root / "loop/qz7rv-decoder/conf.ini").string();
  EXPECT_EQ(FindConfigFile(Env((root / "loop").string(), "", site, "")), loop);
  EXPECT_EQ(ReadConfigFile(loop).Problems,
            std::vector<std::string>{loop + ": cannot be opened (Too many levels of symbolic links)"});

  // A config directory that cannot be searched.
  fs::create_directories(root / "shut/qz7rv-decoder");
  std::ofstream(root / "shut/qz7rv-decoder/conf.ini") << "TCP_PORT=2\n";
  ::chmod((root / "shut/qz7rv-decoder").c_str(), 0600);
  const std::string shut = (root / "shut/qz7rv-decoder/conf.ini").string();
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(90);
    const std::optional<std::string> found = FindConfigFile(Env((root / "shut").string(), "", site, ""));
    const ConfigSettings read = found ? ReadConfigFile(*found) : ConfigSettings{};
    const std::string said = found.value_or("none") + "\n" + (read.Problems.empty() ? "" : read.Problems.front());
    ::_exit(::write(ends[1], said.data(), said.size()) == static_cast<ssize_t>(said.size()) ? 0 : 91);
  }
  ::close(ends[1]);
  std::string said(4096, '\0');
  const ssize_t n = ::read(ends[0], said.data(), said.size());
  ::close(ends[0]);
  said.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(said, shut + "\n" + shut + ": cannot be opened (Permission denied)");
  fs::remove_all(root);
}

TEST(PlacesEnvironment, ReadsTheVariablesAndTheAccountOnlyWhenHomeDoesNotDo) {
  ::setenv("XDG_CONFIG_HOME", "/x/config", 1);
  ::setenv("HOME", "/x/home", 1);
  ::unsetenv("XDG_CONFIG_DIRS");
  ::setenv("XDG_STATE_HOME", "/x/state", 1);
  PlaceEnvironment env = PlaceEnvironment::FromProcess("/x/bin");
  EXPECT_EQ(env.xdgConfigHome, "/x/config");
  EXPECT_EQ(env.home, "/x/home");
  EXPECT_EQ(env.accountHome, "");
  EXPECT_EQ(env.xdgConfigDirs, "");
  EXPECT_EQ(env.xdgStateHome, "/x/state");
  EXPECT_EQ(env.programDirectory, "/x/bin");
  // An installed program's directory is no place for conf.ini.
  EXPECT_EQ(PlaceEnvironment::ForProgram("/usr/bin").programDirectory, "");
  ::unsetenv("HOME");
  env = PlaceEnvironment::FromProcess();
  EXPECT_EQ(env.accountHome.substr(0, 1), "/");
}

// One rule for the home directory in every place: HOME when absolute, else
// the account's, never the current directory (a relative HOME) nor
// "/.local/..." for an unset one; a relative XDG directory is no base.
TEST(PlacesOfTheStation, CaptureAndStatePlacesFollowXdgAndHome) {
  struct Case {
    const char* home;
    const char* xdg;  // XDG_DATA_HOME and XDG_STATE_HOME alike
    const char* capture;
    const char* state;
  };
  const Case cases[] = {
      {"/home/me", "", "/home/me/.local/share/qz7rv-decoder", "/home/me/.local/state/qz7rv-decoder"},
      {"/home/me/", "/xdg/", "/xdg/qz7rv-decoder", "/xdg/qz7rv-decoder"},
      {"/home/me", "relative/xdg", "/home/me/.local/share/qz7rv-decoder", "/home/me/.local/state/qz7rv-decoder"},
      {"", "", "/account/.local/share/qz7rv-decoder", "/account/.local/state/qz7rv-decoder"},
      {"relative", "", "/account/.local/share/qz7rv-decoder", "/account/.local/state/qz7rv-decoder"},
      {"/", "", "/.local/share/qz7rv-decoder", "/.local/state/qz7rv-decoder"},
  };
  for (const Case& c : cases) {
    PlaceEnvironment env = Env("", c.home, "", "");
    env.xdgDataHome = c.xdg;
    env.xdgStateHome = c.xdg;
    EXPECT_EQ(CaptureDirectory(env), c.capture) << c.home << " " << c.xdg;
    EXPECT_EQ(StateDirectory(env), c.state) << c.home << " " << c.xdg;
  }
  // No account either: still below "/", never below the current directory.
  PlaceEnvironment none = Env("", "", "", "");
  none.accountHome.clear();
  EXPECT_EQ(StateDirectory(none), "/.local/state/qz7rv-decoder");
}

TEST(PlacesOfTheStation, CapturePathMayBeginAtTheHomeDirectory) {
  const PlaceEnvironment me = Env("", "/home/me/", "", "");
  EXPECT_EQ(CaptureDirectory(me, "~/caps"), "/home/me/caps");
  EXPECT_EQ(CaptureDirectory(me, "~"), "/home/me");
  EXPECT_EQ(CaptureDirectory(me, "/srv/caps/"), "/srv/caps");
  EXPECT_EQ(CaptureDirectory(me, "/srv/~/caps"), "/srv/~/caps");
  EXPECT_EQ(CaptureDirectory(me, "~user/caps"), "~user/caps");
  EXPECT_EQ(CaptureDirectory(Env("", "/", "", ""), "~/caps"), "/caps");
  EXPECT_EQ(CaptureDirectory(Env("", "relative", "", ""), "~/caps"), "/account/caps");
}

// conf.ini beside the program counts for a build tree (CMakeCache.txt in the
// program's directory or above it), not for an installed program such as
// /usr/bin/qz7rv-decoder, whose /usr/bin/conf.ini would outrank /etc/xdg.
TEST(ConfigProgramDirectory, OnlyABuildTreeKeepsItsConfIni) {
  const fs::path root = fs::temp_directory_path() / ("qz7rv_build_tree_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "build/src/app");
  fs::create_directories(root / "prefix/bin");
  std::ofstream(root / "build/CMakeCache.txt") << "# made by the test\n";
  // A directory named CMakeCache.txt is no build tree.
  fs::create_directories(root / "prefix/CMakeCache.txt");

  struct Case {
    fs::path directory;
    bool kept;
  };
  const std::vector<Case> cases = {
      {root / "build", true},
      {root / "build/src/app", true},
      {root / "build/src/app/", true},
      {root / "prefix/bin", false},
      {root / "prefix", false},
      {"/usr/bin", false},
      {"/", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProgramDirectoryForConfig(c.directory.string()), c.kept ? c.directory.string() : "") << c.directory;
  }
  // No program directory, or a relative one, is no place.
  EXPECT_EQ(ProgramDirectoryForConfig(""), "");
  EXPECT_EQ(ProgramDirectoryForConfig("build"), "");
  fs::remove_all(root);
}

}  // namespace
}  // namespace qz7rv
