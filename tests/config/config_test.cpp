/*
 * Checks the conf.ini reader against expected settings. Table rows feed text to ParseConfig and
 * compare each optional field, and smaller tests cover degree parsing, line splitting,
 * upper-casing, problem messages and ReadConfigFile on real temporary files. Each row names the
 * fields it expects set, and every other field must stay nullopt. ConfigFileTest gives each test
 * its own temporary directory, created in SetUp and removed in TearDown, so file cases never see
 * each other's leftovers. The last test parses the shipped example file twice: once as it is, and
 * once with its commented-out settings put back in use.
 */
#include "config/config.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "files/input_file.h"

namespace qz7rv {
namespace {

using Opt = std::optional<std::string>;

// One row of the ParseConfig table: the input text and the value each of five settings must end
// with, where nullopt means the text must leave that setting unset.
struct ConfigCase {
  // Used as the gtest parameter name, so it must be unique within the suite and hold only letters,
  // digits and underscores.
  const char* name;
  std::string text;
  Opt imageDirectory;
  std::optional<bool> screenshotButton;
  Opt tcpServer;
  std::optional<std::uint16_t> tcpPort;
  Opt serverLabel;
};

// Lets gtest print a failing row by its name instead of dumping the struct's bytes.
void PrintTo(const ConfigCase& c, std::ostream* os) { *os << c.name; }

class ConfigTable : public ::testing::TestWithParam<ConfigCase> {};

// Each row is checked on all five fields, so a setting the text should not touch fails the row if
// it comes out set.
TEST_P(ConfigTable, SettingsFollowTheLines) {
  const ConfigCase& c = GetParam();
  const ConfigSettings s = ParseConfig(c.text);
  EXPECT_EQ(s.ImageDirectory, c.imageDirectory);
  EXPECT_EQ(s.ScreenshotButton, c.screenshotButton);
  EXPECT_EQ(s.TcpServer, c.tcpServer);
  EXPECT_EQ(s.TcpPort, c.tcpPort);
  EXPECT_EQ(s.ServerLabel, c.serverLabel);
}

// Short name for nullopt that keeps the rows readable; it converts to each optional field type.
const std::nullopt_t none = std::nullopt;

// The rows expect ServerLabel whenever a server or a port line is present, as "[SERVER:PORT]" with
// either side empty, and the label shows a port text that was refused. For example,
// "TCP_PORT=70000" leaves TcpPort unset but gives "[:70000]". With "TCP_PORT=100" then
// "TCP_PORT=ABC", the earlier 100 stays in TcpPort while the label shows ABC. Server names come
// back upper-cased, so "relay" becomes "RELAY".
INSTANTIATE_TEST_SUITE_P(
    Lines, ConfigTable,
    ::testing::Values(
        ConfigCase{"Empty", "", none, none, none, none, none},
        ConfigCase{"Comment", "# comment\r\n", none, none, none, none, none},
        ConfigCase{"CommentHidesItsKey", "#IMAGE_PATH=/x/\r\n", none, none, none, none, none},
        ConfigCase{"EmptyLines", "\r\n\r\n", none, none, none, none, none},
        ConfigCase{"ImagePathKeepsCaseTrimmed", "image_path = /home/Pi/Shots/ \r\n", Opt("/home/Pi/Shots/"), none,
                   none, none, none},
        ConfigCase{"ImagePathNoSeparatorAdded", "IMAGE_PATH=D:\\SHOTS\r\n", Opt("D:\\SHOTS"), none, none, none,
                   none},
        ConfigCase{"ImagePathEmpty", "IMAGE_PATH=\r\n", Opt(""), none, none, none, none},
        ConfigCase{"ImagePathFurtherEqualsKept", "IMAGE_PATH = /a=b/ \r\n", Opt("/a=b/"), none, none, none, none},
        ConfigCase{"SecondImagePathWins", "IMAGE_PATH=/one/\r\nIMAGE_PATH=/two/\r\n", Opt("/two/"), none, none,
                   none, none},
        ConfigCase{"ScreenshotNo", "Screenshot=no\r\n", none, false, none, none, none},
        ConfigCase{"ScreenshotYesAnyCase", "SCREENSHOT=yes\r\n", none, true, none, none, none},
        ConfigCase{"ScreenshotOtherValueHides", "SCREENSHOT = Y\r\n", none, false, none, none, none},
        ConfigCase{"BlankBeforeHashIsAnUnknownKey", " # note=1\r\n", none, none, none, none, none},
        ConfigCase{"LineWithoutEqualsSkipped", "TCP_SERVER\r\n", none, none, none, none, none},
        ConfigCase{"UnknownKey", "COLOUR=RED\r\n", none, none, none, none, none},
        ConfigCase{"ServerOnly", "TCP_SERVER = relay\r\n", none, none, Opt("RELAY"), none, Opt("[RELAY:]")},
        ConfigCase{"ServerThenPort", "TCP_SERVER = relay\r\nTCP_PORT = 100\r\n", none, none, Opt("RELAY"),
                   std::uint16_t{100}, Opt("[RELAY:100]")},
        ConfigCase{"PortOnly", "tcp_port=8001\r\n", none, none, none, std::uint16_t{8001}, Opt("[:8001]")},
        // An IPv6 address keeps its port apart in brackets of its own.
        ConfigCase{"IPv6Server", "TCP_SERVER=::1\r\nTCP_PORT=8001\r\n", none, none, Opt("::1"), std::uint16_t{8001},
                   Opt("[[::1]:8001]")},
        ConfigCase{"PortNotANumberKeepsPortButShows", "TCP_PORT=100\r\nTCP_PORT=ABC\r\n", none, none, none,
                   std::uint16_t{100}, Opt("[:ABC]")},
        ConfigCase{"PortTooLarge", "TCP_PORT=70000\r\n", none, none, none, none, Opt("[:70000]")},
        ConfigCase{"PortZeroIsNone", "TCP_PORT=0\r\n", none, none, none, none, Opt("[:0]")},
        ConfigCase{"TabsAroundKeysAndValues", "\tTCP_SERVER\t= \trelay\t\r\nTCP_PORT=\t8001\r\n", none, none,
                   Opt("RELAY"), std::uint16_t{8001}, Opt("[RELAY:8001]")},
        ConfigCase{"ByteOrderMarkPassedOver", "\xEF\xBB\xBFIMAGE_PATH=/x/\r\n", Opt("/x/"), none, none, none, none},
        // Leading zeros do not make a port too long: the number is what counts.
        ConfigCase{"PortWithLeadingZeros", "TCP_PORT=0008001\r\n", none, none, none, std::uint16_t{8001},
                   Opt("[:0008001]")},
        ConfigCase{"PortTooLargeAfterLeadingZeros", "TCP_PORT=065536\r\n", none, none, none, none,
                   Opt("[:065536]")},
        // On this platform a line ends at LF alone as well as at CR alone or CR LF.
        ConfigCase{"LineFeedOnly", "# settings\nIMAGE_PATH=/srv/img/\nTCP_SERVER=localhost\nTCP_PORT=8100\n",
                   Opt("/srv/img/"), none, Opt("LOCALHOST"), std::uint16_t{8100}, Opt("[LOCALHOST:8100]")},
        ConfigCase{"CarriageReturnOnly", "#x\rSCREENSHOT=NO\rTCP_PORT=1\r", none, false, none, std::uint16_t{1},
                   Opt("[:1]")},
        ConfigCase{"MixedLineEndsNoFinalEnd", "SCREENSHOT=NO\r\nIMAGE_PATH=/a/\nTCP_SERVER=h\rTCP_PORT=2",
                   Opt("/a/"), false, Opt("H"), std::uint16_t{2}, Opt("[H:2]")},
        ConfigCase{"MixedCaseImagePathFile", "Image_Path = /Data/QZ7RV/Bilder/\nScreenShot = Yes\n",
                   Opt("/Data/QZ7RV/Bilder/"), true, none, none, none}),
    [](const ::testing::TestParamInfo<ConfigCase>& info) { return std::string(info.param.name); });

// Covers CAPTURE_PATH, CAPTURE and TCP_RECONNECT in a loop, streaming the row's text after each
// failed expectation so the failing input is visible.
TEST(ConfigLive, CaptureAndReconnectKeys) {
  struct Case {
    const char* text;
    Opt captureDirectory;
    std::optional<bool> capture;
    std::optional<bool> reconnect;
  };
  // Per the rows, a capture path is taken when it starts with "/" or "~/", and a path such as
  // "~user/caps" or "relative" is refused. A refused path leaves any earlier value in place.
  // CAPTURE is false only for NO in any letter case, and a later CAPTURE line overrides an earlier
  // one.
  const Case cases[] = {
      {"", none, none, none},
      {"CAPTURE_PATH = /srv/Station/Pass Files/ \n", Opt("/srv/Station/Pass Files/"), none, none},  // case kept
      {"CAPTURE_PATH=\t~/Station\n", Opt("~/Station"), none, none},  // the capture writer expands ~/
      {"CAPTURE_PATH=/srv/a\nCAPTURE_PATH=relative\n", Opt("/srv/a"), none, none},  // refused: the earlier stays
      {"CAPTURE_PATH=~user/caps\n", none, none, none},
      {"capture_path=\n", Opt(""), none, none},
      {"CAPTURE=NO\n", none, false, none},
      {"Capture = no\n", none, false, none},
      {"CAPTURE=YES\n", none, true, none},
      {"CAPTURE=OFF\n", none, true, none},  // only NO turns it off
      {"CAPTURE=NO\nCAPTURE=YES\n", none, true, none},
      {"TCP_RECONNECT=no\n", none, none, false},
      {"TCP_RECONNECT=YES\n", none, none, true},
      {"#CAPTURE=NO\n", none, none, none},
  };
  for (const Case& c : cases) {
    const ConfigSettings s = ParseConfig(c.text);
    EXPECT_EQ(s.CaptureDirectory, c.captureDirectory) << c.text;
    EXPECT_EQ(s.Capture, c.capture) << c.text;
    EXPECT_EQ(s.TcpReconnect, c.reconnect) << c.text;
  }
}

// Covers the settings shared with outside services. SIDS_URL takes a list split on blanks (spaces
// and a tab here), NORAD_ID is kept as text, the callsign is upper-cased, and the coordinates
// become doubles.
TEST(ConfigSharing, ServersStationAndPlace) {
  const ConfigSettings s = ParseConfig(
      "SIDS_URL = https://db.satnogs.org/api/telemetry/ \t http://Relay.example:8080/Team/SiDS?Key=AbC \n"
      "norad_id=99901\nCallsign = dl1abc-2\nLATITUDE=48.1374\nLONGITUDE=-11.5755\nSUBMIT=no\n");
  // Taken as written: paths and queries are case-sensitive.
  const std::vector<std::string> urls{"https://db.satnogs.org/api/telemetry/", "http://Relay.example:8080/Team/SiDS?Key=AbC"};
  EXPECT_EQ(s.SidsUrls, urls);
  EXPECT_EQ(s.NoradId, Opt("99901"));
  EXPECT_EQ(s.Callsign, Opt("DL1ABC-2"));
  // value_or(0) turns a missing coordinate into a plain numeric mismatch instead of an exception.
  EXPECT_NEAR(s.Latitude.value_or(0), 48.1374, 1e-12);
  EXPECT_NEAR(s.Longitude.value_or(0), -11.5755, 1e-12);
  EXPECT_EQ(s.Submit, false);
  EXPECT_TRUE(s.Problems.empty());
  // A later SIDS_URL replaces the list; an empty one clears it.
  EXPECT_TRUE(ParseConfig("SIDS_URL=http://a/\nSIDS_URL=\n").SidsUrls.empty());
  EXPECT_EQ(ParseConfig("SUBMIT=YES\n").Submit, true);

  // Each bad value leaves its setting unset and adds one Problems line that quotes key and value
  // as written, in line order. A decimal comma such as 12,5 is refused like any other non-decimal
  // text.
  const ConfigSettings bad = ParseConfig("LATITUDE=91\nLONGITUDE=12,5\nNORAD_ID=QZ7RV\n");
  EXPECT_EQ(bad.Latitude, std::nullopt);
  EXPECT_EQ(bad.Longitude, std::nullopt);
  const std::vector<std::string> problems{"conf.ini: LATITUDE=91 is not decimal degrees from -90 to 90",
                                          "conf.ini: LONGITUDE=12,5 is not decimal degrees from -180 to 180",
                                          "conf.ini: NORAD_ID=QZ7RV is not a number"};
  EXPECT_EQ(bad.Problems, problems);
}

// ParseDegrees(text, 90) is expected to take an optional sign, digits and at most one point, with
// at least one digit. It refuses exponents, words such as nan, inner blanks, and values beyond the
// limit.
TEST(ConfigSharing, DegreesTakeOnlyPlainDecimals) {
  // Digits far beyond what a double holds: the point still counts once, and
  // later digits stay in the fraction.
  const std::string longFraction = "0." + std::string(400, '1');
  // Puts the second point after 400 digits, so refusing two points must hold however far apart
  // they are.
  const std::string secondPointFarOut = "1." + std::string(400, '0') + ".5";
  // "99999999999999999999" is refused for being above 90. "0." followed by 400 ones must come out
  // as 1/9 to within 1e-12, so digits beyond double precision are accepted, not refused as too
  // long.
  const struct {
    const char* text;
    std::optional<double> degrees;
  } cases[] = {{"45.6789", 45.6789}, {"-0.5", -0.5}, {"+7", 7.0}, {"90", 90.0}, {"-90.0", -90.0}, {".25", 0.25},
               {"90.01", std::nullopt}, {"", std::nullopt}, {"-", std::nullopt}, {".", std::nullopt},
               {"1e1", std::nullopt}, {"1.2.3", std::nullopt}, {"nan", std::nullopt}, {"1 2", std::nullopt},
               {"99999999999999999999", std::nullopt}, {longFraction.c_str(), 1.0 / 9},
               {secondPointFarOut.c_str(), std::nullopt}};
  for (const auto& c : cases) {
    const auto got = ParseDegrees(c.text, 90);
    // ASSERT ends the test on a presence mismatch, so the dereference below never reads an empty
    // optional.
    ASSERT_EQ(got.has_value(), c.degrees.has_value()) << c.text;
    if (got) {
      EXPECT_NEAR(*got, *c.degrees, 1e-12) << c.text;
    }
  }
}

// CR LF, CR alone and LF alone each end one line, so "d\n\ne" gives "d", an empty line, then "e".
// A final line end adds no empty line, so "x\r\n" gives one line, and empty text gives none.
TEST(ConfigLines, EveryLineEndCounts) {
  const auto lines = SplitConfigLines("a\r\nb\rc\nd\n\ne");
  const std::vector<std::string_view> want{"a", "b", "c", "d", "", "e"};
  EXPECT_EQ(lines, want);
  EXPECT_TRUE(SplitConfigLines("").empty());
  EXPECT_EQ(SplitConfigLines("x\r\n").size(), 1u);
}

// ASCII letters are upper-cased while digits, dots and hyphens stay. The second row expects bytes
// above 0x7F to be mapped too, each byte to the byte at the same place in the expected output.
TEST(ConfigText, UpperCaseCoversCodePageLetters) {
  EXPECT_EQ(UpperCaseAnsi("relay-1.example"), "RELAY-1.EXAMPLE");
  EXPECT_EQ(UpperCaseAnsi("\xE4\xF6\xFC\xF7\xFF\x9A"), "\xC4\xD6\xDC\xF7\x9F\x8A");
}

// TcpPortText is checked alongside TcpPort, so a missing file must leave the raw port text unset
// as well.
TEST(ConfigFile, MissingFileKeepsEveryDefault) {
  const ConfigSettings s = ReadConfigFile("/nonexistent/dir/conf.ini");
  EXPECT_FALSE(s.ImageDirectory || s.ScreenshotButton || s.TcpServer || s.TcpPortText || s.TcpPort ||
               s.ServerLabel);
}

// The binary ofstream writes the CR LF and the byte above 0x7F to the file unchanged. The expected
// server has that byte upper-cased, so ReadConfigFile must hand the file's bytes to the parser as
// they are.
TEST(ConfigFile, ReadsTheFileAsBytes) {
  const auto path = std::filesystem::temp_directory_path() / ("qz7rv_conf_" + std::to_string(::getpid()) + ".ini");
  {
    std::ofstream f(path, std::ios::binary);
    f << "TCP_SERVER=s\xE9rver\r\nIMAGE_PATH=/tmp/\r\n";
  }
  const ConfigSettings s = ReadConfigFile(path.string());
  // The file is removed as soon as it has been read, before any expectation runs.
  std::filesystem::remove(path);
  EXPECT_EQ(s.TcpServer, Opt("S\xC9RVER"));
  EXPECT_EQ(s.ImageDirectory, Opt("/tmp/"));
}

// Each row gives text and the full, ordered Problems list it must yield. Messages start with
// "conf.ini: " and quote the line with its key upper-cased; TCP_PORT values are upper-cased too,
// while COLOUR's value keeps its case. A later good TCP_PORT cancels an earlier bad one's message.
// A later bad one is still reported, though the earlier good value stays in use, and an identical
// problem is reported once.
TEST(ConfigProblems, EveryValueTheProgramCannotUseIsNamedOnce) {
  using Problems = std::vector<std::string>;
  struct Case {
    const char* what;
    std::string text;
    Problems problems;
  };
  // The STATUS_LISTEN rows accept a bare port, HOST:PORT with a bracketed IPv6 host, or an empty
  // value for no page. A host without a port, or port 0, is reported with the value in its written
  // case.
  const std::vector<Case> cases = {
      {"all good", "# settings\r\n\r\nIMAGE_PATH=/x/\r\nSCREENSHOT=no\r\nTCP_SERVER=h\r\nTCP_PORT=8001\r\n", {}},
      {"port too large", "TCP_PORT=99999\r\n", {"conf.ini: TCP_PORT=99999 is not a port"}},
      {"port not a number, upper-cased as read", "tcp_port = abc\r\n", {"conf.ini: TCP_PORT=ABC is not a port"}},
      {"a later good port makes up for a bad one", "TCP_PORT=ABC\r\nTCP_PORT=100\r\n", {}},
      {"a later bad port is named though the earlier one holds", "TCP_PORT=100\r\nTCP_PORT=1e3\r\n",
       {"conf.ini: TCP_PORT=1E3 is not a port"}},
      {"empty port", "TCP_PORT=\r\n", {"conf.ini: TCP_PORT= is not a port"}},
      {"empty server", "TCP_SERVER=\r\n", {"conf.ini: TCP_SERVER= names no server"}},
      {"unknown key", "COLOUR=red\r\n", {"conf.ini: COLOUR=red is not a setting"}},
      {"blank before # is no comment", " # note=1\r\n", {"conf.ini: # NOTE=1 is not a setting"}},
      {"line without =", "TCP_SERVER\r\n", {"conf.ini: TCP_SERVER is not KEY=VALUE"}},
      {"tabs around keys and values are blanks", "\tTCP_PORT\t=\t8001\t\r\nTCP_SERVER =\th\r\n", {}},
      {"a byte-order mark before the first key", "\xEF\xBB\xBFTCP_PORT=8001\r\n", {}},
      {"port 0 names no port", "TCP_PORT=0\r\n", {"conf.ini: TCP_PORT=0 is not a port (0 names none)"}},
      {"a relative capture directory", "CAPTURE_PATH=caps\r\n", {"conf.ini: CAPTURE_PATH=caps is not an absolute path"}},
      {"a capture directory in the home directory", "CAPTURE_PATH=~/caps\r\n", {}},
      {"a status port alone", "STATUS_LISTEN=9100\r\n", {}},
      {"a status address", "STATUS_LISTEN=[::1]:9100\r\nSTATUS_LISTEN=0.0.0.0:9100\r\n", {}},
      {"no status page", "STATUS_LISTEN=\r\n", {}},
      {"a status address without a port", "status_listen = localhost\r\n",
       {"conf.ini: STATUS_LISTEN=localhost is not HOST:PORT or PORT: no status page"}},
      {"a status port out of range", "STATUS_LISTEN=h:0\r\n", {"conf.ini: STATUS_LISTEN=h:0 is not HOST:PORT or PORT: no status page"}},
      {"the same problem twice is named once", "TCP_PROT=1\r\nTCP_PROT=1\r\nTCP_PORT=x\r\nTCP_PORT=x\r\n",
       {"conf.ini: TCP_PROT=1 is not a setting", "conf.ini: TCP_PORT=X is not a port"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseConfig(c.text).Problems, c.problems) << c.what;
  }

  // A file of nothing but problems names the first few and says there are more.
  std::string junk;
  // Fifty distinct unknown keys, so every line is a separate problem and the once-only rule cannot
  // shorten the list.
  for (int i = 0; i < 50; ++i) junk += "KEY" + std::to_string(i) + "=1\r\n";
  const Problems many = ParseConfig(junk).Problems;
  // The list keeps the first kConfigProblemLimit problems in line order, plus one closing line
  // saying more were not listed.
  ASSERT_EQ(many.size(), kConfigProblemLimit + 1);
  EXPECT_EQ(many.front(), "conf.ini: KEY0=1 is not a setting");
  EXPECT_EQ(many.back(), "conf.ini: more problems not listed");
}

// Names each test's directory by process id and test name, so concurrent runs and the tests of
// this fixture never share files.
class ConfigFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("qz7rv_conf_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Removes anything an earlier run left under the same name before creating the directory
    // afresh.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }
  std::filesystem::path dir_;
};

// Only a regular file is read, and never waited on: start-up goes on with
// the defaults and says why.
TEST_F(ConfigFileTest, OnlyARegularFileIsRead) {
  const std::string good = PathOf("good.ini");
  std::ofstream(good, std::ios::binary) << "TCP_SERVER=relay\r\nTCP_PORT=8001\r\n";
  const std::string link = PathOf("link.ini");
  // The symlink to a regular file is expected to be read like the file itself, so the regular-file
  // check follows links.
  std::filesystem::create_symlink(good, link);
  const std::string zero = PathOf("zero.ini");
  // Reading /dev/zero never reaches end of file, so this link must be refused without being read.
  std::filesystem::create_symlink("/dev/zero", zero);
  const std::string fifo = PathOf("fifo.ini");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A writer that never closes and has written a setting.
  const FileDescriptor writer(::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
  ASSERT_TRUE(writer.valid());
  // 12 is the byte length of "TCP_PORT=1\r\n". If the FIFO were read, TcpPort would become 1 and
  // the row would fail.
  ASSERT_EQ(::write(writer.get(), "TCP_PORT=1\r\n", 12), 12);

  struct Case {
    const char* what;
    std::string path;
    bool read;
    std::vector<std::string> problems;
  };
  // A missing file gives no Problems line, while every other path that is not a regular file gives
  // "<path>: not a regular file".
  const std::vector<Case> cases = {
      {"regular file", good, true, {}},
      {"link to a regular file", link, true, {}},
      {"missing file: the defaults, quietly", PathOf("missing.ini"), false, {}},
      {"link to /dev/zero", zero, false, {zero + ": not a regular file"}},
      {"FIFO with a writer that never closes", fifo, false, {fifo + ": not a regular file"}},
      {"directory", dir_.string(), false, {dir_.string() + ": not a regular file"}},
  };
  for (const Case& c : cases) {
    const ConfigSettings s = ReadConfigFile(c.path);
    EXPECT_EQ(s.TcpServer.has_value(), c.read) << c.what;
    // A read file gives port 8001 from good.ini. An unread one must leave the port unset, which
    // also shows the FIFO's TCP_PORT=1 was never taken.
    EXPECT_EQ(s.TcpPort, c.read ? std::optional<std::uint16_t>(8001) : std::nullopt) << c.what;
    EXPECT_EQ(s.Problems, c.problems) << c.what;
  }
}

TEST_F(ConfigFileTest, OnlyTheFirst64KiBAreRead) {
  // Settings in the first 64 KiB count; the line the limit cuts and all after it do not.
  std::string text = "TCP_SERVER=first\r\nIMAGE_PATH=/shots/\r\n";
  // The two settings lines are 18 and 20 bytes, 38 in all, and this comment line is limit minus 44
  // bytes, so the text ends 6 bytes short of the limit. The limit then cuts the next line after
  // "TCP_SE". That cut line is neither parsed nor reported, since Problems holds only the limit
  // message.
  text += "# " + std::string(kConfigReadLimit - text.size() - 2 - 8, 'x') + "\r\n";
  text += "TCP_SERVER=cut-by-the-limit\r\n";
  text += "SCREENSHOT=NO\r\n";
  // A megabyte of '#' puts the file far past the limit, so the reader must stop at the limit
  // instead of taking everything.
  text += std::string(1 << 20, '#');
  const std::string path = PathOf("big.ini");
  std::ofstream(path, std::ios::binary) << text;
  const ConfigSettings s = ReadConfigFile(path);
  EXPECT_EQ(s.TcpServer, Opt("FIRST"));
  EXPECT_EQ(s.ImageDirectory, Opt("/shots/"));
  EXPECT_FALSE(s.ScreenshotButton.has_value());
  // The limit message names the file by its full path, unlike parse problems, which name conf.ini.
  EXPECT_EQ(s.Problems, std::vector<std::string>{path + ": only its first 64 KiB are read"});

  // Exactly 64 KiB is read whole.
  std::string exact = "TCP_PORT=7\r\n";
  // Fills to exactly kConfigReadLimit bytes. A file of that size is read whole with no message, so
  // the message needs at least one byte beyond the limit.
  exact += std::string(kConfigReadLimit - exact.size(), '#');
  std::ofstream(path, std::ios::binary | std::ios::trunc) << exact;
  const ConfigSettings whole = ReadConfigFile(path);
  EXPECT_EQ(whole.TcpPort, std::optional<std::uint16_t>(7));
  EXPECT_TRUE(whole.Problems.empty());
}

// The annotated example sets nothing as shipped, every line a comment; with
// the "#" taken from its settings each one is a setting the program uses.
TEST(ExampleConfig, EverySettingInItIsUsable) {
  // QZ7RV_EXAMPLE_CONFIG is expected to expand to the example file's path; binary mode passes its
  // line ends to the parser as written.
  std::ifstream in(QZ7RV_EXAMPLE_CONFIG, std::ios::binary);
  ASSERT_TRUE(in) << QZ7RV_EXAMPLE_CONFIG;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const ConfigSettings asShipped = ParseConfig(text);
  EXPECT_TRUE(asShipped.Problems.empty());
  // As shipped, no setting is set and no problem is reported, so every line of the example is a
  // comment or blank.
  EXPECT_FALSE(asShipped.TcpServer || asShipped.TcpPortText || asShipped.ImageDirectory || asShipped.CaptureDirectory ||
               asShipped.ScreenshotButton || asShipped.Capture || asShipped.TcpReconnect || asShipped.NoradId ||
               asShipped.Callsign || asShipped.Latitude || asShipped.Longitude || asShipped.Submit);
  EXPECT_TRUE(asShipped.SidsUrls.empty());

  std::string uncommented;
  for (std::string_view line : SplitConfigLines(text)) {
    // "#KEY=VALUE" is a setting put out of use; "# words" is a comment.
    if (line.size() > 1 && line[0] == '#' && std::isupper(static_cast<unsigned char>(line[1]))) line.remove_prefix(1);
    // Lines are rejoined with LF alone, which the parser takes as a line end.
    uncommented.append(line).append("\n");
  }
  const ConfigSettings used = ParseConfig(uncommented);
  // Every re-enabled line must parse without a problem, and the checks below pin the example's
  // server, port, status port and SIDS URL list.
  EXPECT_EQ(used.Problems, std::vector<std::string>{});
  EXPECT_EQ(used.TcpServer, Opt("127.0.0.1"));
  EXPECT_EQ(used.TcpPort, std::optional<std::uint16_t>(8001));
  EXPECT_TRUE(used.ImageDirectory && used.CaptureDirectory && used.ScreenshotButton && used.Capture &&
              used.TcpReconnect && used.NoradId && used.Callsign && used.Latitude && used.Longitude && used.Submit);
  EXPECT_EQ(used.StatusListen, Opt("9100"));
  EXPECT_EQ(used.SidsUrls, std::vector<std::string>{"https://db.satnogs.org/api/telemetry/"});
}

}  // namespace
}  // namespace qz7rv
