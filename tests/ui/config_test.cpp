/*
 * Tests that turn config text into settings. ConfigTable feeds each ConfigCase's text to
 * ParseConfig and checks five optional settings, where std::nullopt means no line set that
 * setting. The cases show that keys ignore case and values are trimmed. The last line for a key
 * wins, the server name is upper-cased, and the label is built from the server and the raw port
 * text. Separate tests cover the capture and reconnect keys, line splitting, the single-byte
 * upper-casing and reading a file byte for byte.
 */
#include "ui/config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace qz7rv {
namespace {

using Opt = std::optional<std::string>;

// One table row: the gtest instance name comes from name, so each name must be unique and a valid
// identifier, and every setting left as none must stay unset after parsing.
struct ConfigCase {
  const char* name;
  std::string text;
  Opt imageDirectory;
  std::optional<bool> screenshotButton;
  Opt tcpServer;
  std::optional<std::uint16_t> tcpPort;
  Opt serverLabel;
};

// gtest finds this overload through argument-dependent lookup and uses it in failure output, so a
// failing row shows its name rather than raw text with CR and LF in it.
void PrintTo(const ConfigCase& c, std::ostream* os) { *os << c.name; }

class ConfigTable : public ::testing::TestWithParam<ConfigCase> {};

// All five settings are compared on every row, so a row also proves that the keys it does not name
// leave their settings unset.
TEST_P(ConfigTable, SettingsFollowTheLines) {
  const ConfigCase& c = GetParam();
  const ConfigSettings s = ParseConfig(c.text);
  EXPECT_EQ(s.ImageDirectory, c.imageDirectory);
  EXPECT_EQ(s.ScreenshotButton, c.screenshotButton);
  EXPECT_EQ(s.TcpServer, c.tcpServer);
  EXPECT_EQ(s.TcpPort, c.tcpPort);
  EXPECT_EQ(s.ServerLabel, c.serverLabel);
}

// std::nullopt_t converts to each optional field type, so one short name fills every unset column
// in the table.
const std::nullopt_t none = std::nullopt;

// Worked rows: "[RELAY:]" shows the label with an empty port part when only TCP_SERVER is given.
// In PortNotANumber, TcpPort keeps 100 from the first line while the label shows "ABC", because
// the label takes the last port text whether or not it parsed. 70000 and 065536 are both above
// 65535, so TcpPort stays unset, but the label still shows the text as written.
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
        ConfigCase{"PortNotANumberKeepsPortButShows", "TCP_PORT=100\r\nTCP_PORT=ABC\r\n", none, none, none,
                   std::uint16_t{100}, Opt("[:ABC]")},
        ConfigCase{"PortTooLarge", "TCP_PORT=70000\r\n", none, none, none, none, Opt("[:70000]")},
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

// CAPTURE is false only for NO in any case; any other value, OFF included, gives true, and a later
// line overrides an earlier one. CAPTURE_PATH trims the outer blanks but keeps the case and the
// inner space.
TEST(ConfigLive, CaptureAndReconnectKeys) {
  struct Case {
    const char* text;
    Opt captureDirectory;
    std::optional<bool> capture;
    std::optional<bool> reconnect;
  };
  const Case cases[] = {
      {"", none, none, none},
      {"CAPTURE_PATH = /srv/Station/Pass Files/ \n", Opt("/srv/Station/Pass Files/"), none, none},  // case kept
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
  // Streaming c.text into each expectation names the failing input, since this loop is not
  // parameterized.
  for (const Case& c : cases) {
    const ConfigSettings s = ParseConfig(c.text);
    EXPECT_EQ(s.CaptureDirectory, c.captureDirectory) << c.text;
    EXPECT_EQ(s.Capture, c.capture) << c.text;
    EXPECT_EQ(s.TcpReconnect, c.reconnect) << c.text;
  }
}

// CR LF ends one line, while a lone CR or a lone LF each ends a line too. An empty line between
// two LFs is kept as "", but a final line end adds no empty last line, and empty input yields no
// lines at all.
TEST(ConfigLines, EveryLineEndCounts) {
  const auto lines = SplitConfigLines("a\r\nb\rc\nd\n\ne");
  const std::vector<std::string_view> want{"a", "b", "c", "d", "", "e"};
  EXPECT_EQ(lines, want);
  EXPECT_TRUE(SplitConfigLines("").empty());
  EXPECT_EQ(SplitConfigLines("x\r\n").size(), 1u);
}

// Bytes above 0x7F are mapped as well as ASCII letters. The fourth byte comes back unchanged, so
// not every high byte is a letter with an upper-case form.
TEST(ConfigText, UpperCaseCoversCodePageLetters) {
  EXPECT_EQ(UpperCaseAnsi("relay-1.example"), "RELAY-1.EXAMPLE");
  EXPECT_EQ(UpperCaseAnsi("\xE4\xF6\xFC\xF7\xFF\x9A"), "\xC4\xD6\xDC\xF7\x9F\x8A");
}

// An unreadable path is not an error: the result has every setting absent, just like empty text.
TEST(ConfigFile, MissingFileKeepsEveryDefault) {
  const ConfigSettings s = ReadConfigFile("/nonexistent/dir/conf.ini");
  EXPECT_FALSE(s.ImageDirectory || s.ScreenshotButton || s.TcpServer || s.TcpPortText || s.TcpPort ||
               s.ServerLabel);
}

// The process id in the name keeps concurrent runs from sharing a file.
TEST(ConfigFile, ReadsTheFileAsBytes) {
  const auto path = std::filesystem::temp_directory_path() / ("qz7rv_conf_" + std::to_string(::getpid()) + ".ini");
  {
    // Binary mode writes the CR LF and the high byte exactly as given, so the expected upper-cased
    // byte shows the file is read as raw bytes.
    std::ofstream f(path, std::ios::binary);
    f << "TCP_SERVER=s\xE9rver\r\nIMAGE_PATH=/tmp/\r\n";
  }
  const ConfigSettings s = ReadConfigFile(path.string());
  // The file is removed before the expectations, so it is gone whatever they report.
  std::filesystem::remove(path);
  EXPECT_EQ(s.TcpServer, Opt("S\xC9RVER"));
  EXPECT_EQ(s.ImageDirectory, Opt("/tmp/"));
}

}  // namespace
}  // namespace qz7rv
