/*
 * Tests the text exports: how table, report and screenshot paths are derived from the input path,
 * how numbers and rows are written in the semicolon-separated table, and how the fixed-width
 * report of the shown frame is laid out. It also covers writing when there is no input path, when
 * the place cannot be written, when the name clashes with an input file, and when a write fails
 * part way. Pure builders are called directly. The file writers run under ExportTest, which gives
 * each test its own temporary directory and puts the working directory back. Frames enter through
 * Session::StoreFrame or testing::StoreFrames, and the writers read them from the session's store.
 */
#include "export/text_exports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/resource.h>
#include <unistd.h>

#include "export/export_paths.h"
#include "model/number_rules.h"
#include "support/session_test_seam.h"

namespace qz7rv {
namespace {

namespace fs = std::filesystem;

// Gives n spaces, used to spell out the padding of the report's fixed-width columns.
std::string Blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// Reads raw bytes with no newline translation, so "\r\n" endings are compared exactly; a missing
// file reads as an empty string.
std::string ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Gives the caption of every channel for one mode, as ChannelCaption supplies them to the window.
std::array<std::string, kChannelCount> Captions(bool detumble) {
  std::array<std::string, kChannelCount> c;
  for (int i = 0; i < kChannelCount; ++i) c[static_cast<std::size_t>(i)] = std::string(ChannelCaption(i, detumble));
  return c;
}

// A fresh directory per test; the process's working directory is put back
// afterwards, since the "qz7rv.txt" cases write there.
class ExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saved before any test changes the working directory, so TearDown can restore it.
    oldCwd_ = fs::current_path();
    dir_ = fs::temp_directory_path() /
           ("qz7rv_export_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    fs::current_path(oldCwd_);
    fs::remove_all(dir_);
  }
  // Sorted so comparisons do not depend on directory order; the tests use it to show that no stray
  // or temporary file is left.
  std::vector<std::string> DirectoryEntries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
  fs::path oldCwd_;
};

// --- path rules -------------------------------------------------------------

struct PathCase {
  // Each case gives an input path and the table and report paths expected from it.
  const char* input;
  const char* csv;
  const char* tlm;
};

TEST(ExportPath, ReplacesOnlyTheFileNameExtension) {
  const PathCase cases[] = {
      {"C:\\data\\frames.kss", "C:\\data\\frames.csv", "C:\\data\\frames.tlm"},
      {"C:\\data.2016\\frames.kss", "C:\\data.2016\\frames.csv", "C:\\data.2016\\frames.tlm"},
      {"C:\\logs\\f.a.kss", "C:\\logs\\f.a.csv", "C:\\logs\\f.a.tlm"},
      {"/home/op/pass.2016/frames.log", "/home/op/pass.2016/frames.csv", "/home/op/pass.2016/frames.tlm"},
      // No extension: appended, never cut at a directory's ".".
      {"/home/op/pass.2016/frames", "/home/op/pass.2016/frames.csv", "/home/op/pass.2016/frames.tlm"},
      {"C:\\data.2016\\frames", "C:\\data.2016\\frames.csv", "C:\\data.2016\\frames.tlm"},
      {"frames", "frames.csv", "frames.tlm"},
      {"qz7rv.txt", "qz7rv.csv", "qz7rv.tlm"},
      {"/data/UPPER.KSS", "/data/UPPER.csv", "/data/UPPER.tlm"},
      {"/data/with blank.kss", "/data/with blank.csv", "/data/with blank.tlm"},
      // Names are bytes: a Latin-1 name (not UTF-8) keeps every byte.
      {"/data/lat\xE9.kss", "/data/lat\xE9.csv", "/data/lat\xE9.tlm"},
      {"/d\xFF.2016/\xE9t\xE9", "/d\xFF.2016/\xE9t\xE9.csv", "/d\xFF.2016/\xE9t\xE9.tlm"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExportPath(c.input, ".csv"), c.csv) << c.input;
    EXPECT_EQ(ExportPath(c.input, ".tlm"), c.tlm) << c.input;
  }
}

TEST(ScreenshotPath, NameFromTheInputFileAlwaysEndingInBmp) {
  struct Case {
    const char* imageDirectory;
    const char* input;
    const char* bmp;
    const char* png;
  };
  // Besides dropping the extension, the expected name for kss1.kss is qz7rv_bmp1, so "kss" inside
  // the name part also changes. An empty input gives just "qz7rv_".
  const Case cases[] = {
      {"C:\\IMG\\", "C:\\data\\frames.kss", "C:\\IMG\\qz7rv_frames.bmp", "C:\\IMG\\qz7rv_frames.png"},
      {"C:\\IMG\\", "C:\\logs\\pass.log", "C:\\IMG\\qz7rv_pass.bmp", "C:\\IMG\\qz7rv_pass.png"},
      {"/img/", "/data/frames.kss", "/img/qz7rv_frames.bmp", "/img/qz7rv_frames.png"},
      {"/img/", "/data/FRAMES.KSS", "/img/qz7rv_FRAMES.bmp", "/img/qz7rv_FRAMES.png"},
      {"/img/", "/data/kss1.kss", "/img/qz7rv_bmp1.bmp", "/img/qz7rv_bmp1.png"},
      {"/img/", "/data/frames", "/img/qz7rv_frames.bmp", "/img/qz7rv_frames.png"},
      {"/img/", "", "/img/qz7rv_.bmp", "/img/qz7rv_.png"},
      {"/img/", "qz7rv.txt", "/img/qz7rv_qz7rv.bmp", "/img/qz7rv_qz7rv.png"},
      // The image directory is used as written: never altered, nothing inserted.
      {"/kss/bmp/", "/data.kss/frames.kss", "/kss/bmp/qz7rv_frames.bmp", "/kss/bmp/qz7rv_frames.png"},
      {"C:\\IMG", "C:\\data\\frames.kss", "C:\\IMGqz7rv_frames.bmp", "C:\\IMGqz7rv_frames.png"},
      {"", "frames.kss", "qz7rv_frames.bmp", "qz7rv_frames.png"},
  };
  for (const auto& c : cases) {
    const std::string bmp = ScreenshotBitmapPath(c.imageDirectory, c.input);
    EXPECT_EQ(bmp, c.bmp) << c.imageDirectory << " + " << c.input;
    EXPECT_EQ(ScreenshotPngPath(bmp), c.png) << bmp;
  }
}

TEST(PadRight, FillsUpButNeverCuts) {
  struct Case {
    const char* text;
    int width;
    const char* expected;
  };
  // A width of zero or below leaves the text as it is, and a longer text is returned whole, never
  // cut down to the width.
  const Case cases[] = {
      {"mA", 10, "mA        "}, {"", 4, "    "},          {"exact", 5, "exact"},
      {"longer", 3, "longer"},  {"text", 0, "text"},      {"text", -5, "text"},
      {"", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(PadRight(c.text, c.width), c.expected) << c.text << "/" << c.width;
}

// --- CSV --------------------------------------------------------------------

// The table's number writer must give the general number format's text for
// every value: edges of the plain range, rounding to 15 digits, exponents.
TEST(CsvNumber, SameTextAsTheGeneralNumberFormat) {
  // The hand-picked values cover both sides of the plain/exponent switch (1e-4 against 9.9e-5,
  // 999999999999999 against 1e15), values that round at 15 digits, subnormals and the largest
  // double.
  std::vector<double> values = {0.0,     -0.0,    1,       -1,      0.1,      0.5,     1.5,     -3.25,   21.5,
                                1e-4,    9.9e-5,  1e-5,    0.00012, 0.001,    123456789012345.0,  999999999999999.0,
                                1e15,    1e16,    -1e15,   1e20,    1.5e-7,   0.1 + 0.2, 1.0 / 3, 2.0 / 3,
                                123.456, 4e14,    99999999999999.95,  999999999999999.4, 999999999999999.6,
                                0.000099999999999999999, 1e300, -1e-300, 5e-324,  1.7976931348623157e308,
                                12345678901234567.0, 0.30000000000000004, 1e100, 3700, -120, 0.125,
                                2.2250738585072014e-308, 1e-310, -4.9e-320, -999999999999999.0, 65535, -7, 1e14,
                                4503599627370496.0, 9007199254740993.0, 0.0001, 0.00015, 999999999.5, 123456789.123456,
                                0.3, 2.675, 1.005, -0.000123456, 12.0000001, 99.99999};
  std::uint64_t x = 88172645463325252ull;  // xorshift: spread of magnitudes and digit counts
  for (int i = 0; i < 20000; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    // x % 2000000 spread over thousandths gives a mantissa from -1000.000 to 999.999.
    const double mantissa = static_cast<double>(x % 2000000) / 1000.0 - 1000.0;
    // (x >> 40) % 40 - 20 gives a power of ten from -20 to 19, so each mantissa lands at many
    // magnitudes.
    values.push_back(mantissa * std::pow(10.0, static_cast<int>(x >> 40) % 40 - 20));
    double bits;
    std::uint64_t raw = x;
    // The same 64 bits read as a double reach arbitrary values, including subnormals; infinities
    // and NaNs are skipped.
    std::memcpy(&bits, &raw, sizeof bits);
    if (std::isfinite(bits)) values.push_back(bits);
  }
  // Every value is checked with both decimal separators.
  for (const char* separator : {".", ","}) {
    for (double v : values) {
      char text[kGeneralNumberMaxChars];
      // WriteGeneralNumber fills a fixed buffer and returns the end pointer with no terminator, so
      // the text is taken as [text, end) and compared with FormatGeneralNumber.
      const char* end = WriteGeneralNumber(text, v, separator);
      ASSERT_EQ(std::string(text, static_cast<std::size_t>(end - text)), FormatGeneralNumber(v, separator)) << v;
    }
  }
}

// From telemetry text to table row, through the number rule and the general
// number format with a decimal comma: the forms that take the long ways
// (exponents of both letters, &H/&O, overflow, subnormals, more digits than
// 15, tabs, empty tokens, line feeds inside a token).
TEST(CsvRow, TrickyTextsGiveTheRowsTablesHaveAlwaysHeld) {
  struct Case {
    const char* text;
    const char* row;
  };
  const Case cases[] = {
      {"1e3 1D3 -1d-3 +7 -0 .5 5. 1.2.3 3,25 12abc abc &H1F &HFFFF",
       "1000;1000;-0,001;7;0;0,5;5;1,2;3;12;0;31;-1;\r\n"},
      {"&HFFFFFFFF &O17 &H10000 1e400 -1e400 1e-400 5e-324 1.7976931348623157e308 0.30000000000000004 "
       "123456789012345678901234567890 999999999999999.5 0.0001 0.00009",
       "-1;15;65536;Infinity;-Infinity;0;4,94065645841247E-324;1,79769313486232E+308;0,3;1,23456789012346E+29;1E+15;"
       "0,0001;9E-05;\r\n"},
      {"99999.96 1234567.125 -3.25\t0.125\t\t4503599627370497 0.000000000000000000000000000000000000000000000000123 "
       "1e15 1e14 -1.5e-7 123456789.123456789 007 \n4\n2",
       "99999,96;1234567,125;-3,25;0,125;0;4,5035996273705E+15;1,23E-49;1E+15;100000000000000;-1,5E-07;"
       "123456789,123457;7;42;\r\n"},
      {" 1  2", "0;1;0;2;0;0;0;0;0;0;0;0;0;\r\n"},
  };
  // Each text becomes the only frame of a fresh session and is read back as record 1 with a
  // decimal comma. From the cases: "1.2.3" reads 1,2, "3,25" reads 3, "12abc" reads 12, "&HFFFF"
  // reads -1 while "&H10000" reads 65536, and 1e400 reads Infinity. Line feeds inside "\n4\n2" are
  // dropped, giving 42. A leading blank or a double blank gives an empty token that reads 0, as "
  // 1  2" shows.
  for (const Case& c : cases) {
    Session s;
    std::string row;
    s.StoreFrame("", c.text);
    AppendCsvRow(row, s.Store().record(1), ",");
    EXPECT_EQ(row, c.row) << c.text;
  }
}

TEST_F(ExportTest, CsvHoldsEveryStoredFrameInTheLocaleFormat) {
  Session s;
  s.SetCurrentInputPath((dir_ / "pass.2016.kss").string());
  testing::StoreFrames(s, 4, "99 1 2 3 4 5 6 7 8 9 10 11 12");  // an earlier load: its record 4 lies above the count
  // Only frames stored since this call are exported, so the earlier load's "99" row must not
  // appear.
  s.StartNewLoad();
  s.StoreFrame("2016-08-26 12:00:00 UTC", "1 3700 -120 21.5 -3.25 1 0 0.125 -0.5 0.75 12 -12 1E+20");
  s.StoreFrame("", "2 3650 0 0 0 0 1 250 -250 1.5 0 0 0");  // a detumbling frame
  s.StoreFrame("", "7");  // a short text: the channels it leaves out read 0

  ShownChannels shown;
  shown.Captions = Captions(true);  // the frame shown last is detumbling
  // The ',' separator changes only the decimal mark; fields are still separated by ';' and every
  // line ends in ";\r\n".
  const ExportResult r = WriteCsvFile(s, shown, ",");

  // The table path replaces only the last extension: pass.2016.kss becomes pass.2016.csv.
  const std::string path = (dir_ / "pass.2016.csv").string();
  EXPECT_TRUE(r.Written);
  EXPECT_EQ(r.Path, path);
  EXPECT_EQ(r.StatusText, path + " has been written");
  const std::string expected =
      "Mode;Battery;Current;EPS Temp;Antenna Temp;ADCS Mode;Control Flag;"
      "Deriv. Mag X;Deriv. Mag Y;Deriv. Mag Z;Voltage Ctrl X;Voltage Ctrl Y;Voltage Ctrl Z;\r\n"
      "1;3700;-120;21,5;-3,25;1;0;0,125;-0,5;0,75;12;-12;1E+20;\r\n"
      "2;3650;0;0;0;0;1;250;-250;1,5;0;0;0;\r\n"
      "7;0;0;0;0;0;0;0;0;0;0;0;0;\r\n";
  EXPECT_EQ(ReadBytes(path), expected);
}

TEST_F(ExportTest, CsvNominalHeaderAndPointSeparator) {
  Session s;
  // The ';' between fields stays even with a '.' decimal separator.
  s.SetCurrentInputPath((dir_ / "frames").string());  // no extension: ".csv" appended
  s.StoreFrame("", "1 2 3 4 5 6 7 8 9 10 11 12 0.1");
  ShownChannels shown;
  shown.Captions = Captions(false);
  EXPECT_TRUE(WriteCsvFile(s, shown, ".").Written);
  EXPECT_EQ(ReadBytes(dir_ / "frames.csv"),
            "Mode;Battery;Current;EPS Temp;Antenna Temp;ADCS Mode;Control Flag;"
            "Sun Vector X;Sun Vector Y;Sun Vector Z;Voltage Ctrl X;Voltage Ctrl Y;Voltage Ctrl Z;\r\n"
            "1;2;3;4;5;6;7;8;9;10;11;12;0.1;\r\n");
}

TEST_F(ExportTest, CsvWithNoFramesHoldsTheHeaderAlone) {
  Session s;
  s.SetCurrentInputPath((dir_ / "empty.kss").string());
  ShownChannels shown;
  shown.Captions = Captions(false);
  EXPECT_TRUE(WriteCsvFile(s, shown, ".").Written);
  const std::string bytes = ReadBytes(dir_ / "empty.csv");
  // The first CRLF sitting at the very end shows that the header line is the whole file.
  EXPECT_EQ(bytes.find("\r\n"), bytes.size() - 2);
  EXPECT_EQ(bytes.substr(0, 5), "Mode;");
}

TEST_F(ExportTest, CsvWithoutInputFileWritesNothing) {
  // With the working directory set to dir_, any file written under a default name would show up in
  // DirectoryEntries.
  fs::current_path(dir_);
  Session s;
  testing::StoreFrames(s, 2);  // frames that came over TCP
  const ExportResult r = WriteCsvFile(s, ShownChannels{}, ".");
  EXPECT_FALSE(r.Written);
  EXPECT_EQ(r.StatusText, "no input file");
  EXPECT_TRUE(DirectoryEntries().empty());
}

TEST_F(ExportTest, CsvOfAFullStoreAndItsCaptionsInWindowsAnsi) {
  Session s;
  s.SetCurrentInputPath((dir_ / "full.kss").string());
  // The last field of frame k is k, so a final row ending in 10000 means the table reached record
  // kMaxFrames and that kMaxFrames is 10000.
  for (int k = 1; k <= kMaxFrames; ++k) s.StoreFrame("", "0 0 0 0 0 0 0 0 0 0 0 0 " + std::to_string(k));
  ShownChannels shown;
  shown.Captions = Captions(false);
  shown.Captions[0] = "Mode \xC2\xB0";  // "°" as the screen gives it, one byte in the file
  const std::string bytes = BuildCsvBytes(s, shown.Captions, ".");
  // The two-byte caption from the screen is written as a single byte in the header.
  EXPECT_EQ(bytes.substr(0, 7), "Mode \xB0;");
  // One line per frame plus the header, and 13 separators on every line, one after each field.
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), kMaxFrames + 1);
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), ';'), 13 * (kMaxFrames + 1));
  EXPECT_TRUE(bytes.ends_with("0;0;0;0;0;0;0;0;0;0;0;0;10000;\r\n"));
}

// --- TLM report -------------------------------------------------------------

const std::string kTitleLine =
    "QZ7RV Telemetry Decoder   report of the frame on screen, written by qz7rv-decoder\r\n";
// A rule of 55 '=' followed by an empty line, which separates the title from the channel lines.
const std::string kRuleAndGap = std::string(55, '=') + "\r\n\r\n";

// The field texts are kept as the window shows them; "-3,25" keeps its comma because the report
// copies texts and does not reformat them.
ShownChannels NominalFrame() {
  ShownChannels s;
  s.Captions = Captions(false);
  s.FieldTexts = {"1", "3700", "135", "22", "-3,25", "NOMINAL", "0", "0,125", "-0,5", "0,75", "12", "-12", "99"};
  return s;
}

TEST(TlmReport, NominalFrameColumnByColumn) {
  // Seven fields per line: caption 32, value 10, unit 10, " |  ", caption 32, value 10, unit 8.
  const std::string expected =
      kTitleLine + kRuleAndGap +
      "Mode" + Blanks(28) + "1" + Blanks(9) + Blanks(10) + " |  " + "Battery" + Blanks(25) + "3700" + Blanks(6) +
      "mV" + Blanks(6) + "\r\n" +
      "Current" + Blanks(25) + "135" + Blanks(7) + "mA" + Blanks(8) + " |  " + "EPS Temp" + Blanks(24) + "22" +
      Blanks(8) + "C" + Blanks(7) + "\r\n" +
      "Antenna Temp" + Blanks(20) + "-3,25" + Blanks(5) + "C" + Blanks(9) + " |  " + "ADCS Mode" + Blanks(23) +
      "NOMINAL" + Blanks(3) + Blanks(8) + "\r\n" +
      "Control Flag" + Blanks(20) + "0" + Blanks(9) + Blanks(10) + " |  " + "Sun Vector X" + Blanks(20) + "0,125" +
      Blanks(5) + Blanks(8) + "\r\n" +
      "Sun Vector Y" + Blanks(20) + "-0,5" + Blanks(6) + Blanks(10) + " |  " + "Sun Vector Z" + Blanks(20) + "0,75" +
      Blanks(6) + Blanks(8) + "\r\n" +
      "Voltage Ctrl X" + Blanks(18) + "12" + Blanks(8) + Blanks(10) + " |  " + "Voltage Ctrl Y" + Blanks(18) + "-12" +
      Blanks(7) + Blanks(8) + "\r\n";
  // Channels 0 to 11 are paired in order (0 with 1, 2 with 3, up to 10 with 11), and a channel
  // with no unit is padded to the full unit width.
  const std::string bytes = BuildTlmBytes(NominalFrame());
  EXPECT_EQ(bytes, expected);
  // Every pair line is 106 characters while its texts fit.
  EXPECT_EQ(bytes.substr(kTitleLine.size() + kRuleAndGap.size()).find("\r\n"), 106u);
}

TEST(TlmReport, DetumbleModeCaptionsAndUnits) {
  ShownChannels shown = NominalFrame();
  shown.DetumbleMode = true;
  shown.Captions = Captions(true);
  shown.FieldTexts[5] = "DETUMB";
  shown.FieldTexts[7] = "250";
  shown.FieldTexts[8] = "-250";
  shown.FieldTexts[9] = "1,5";
  const std::string bytes = BuildTlmBytes(shown);
  std::vector<std::string> lines;
  // Splits on CRLF; the parts are the title, the rule, the empty line and the six pair lines.
  for (std::size_t at = 0, end; (end = bytes.find("\r\n", at)) != std::string::npos; at = end + 2) {
    lines.push_back(bytes.substr(at, end - at));
  }
  ASSERT_EQ(lines.size(), 9u);
  // lines[5] is the third pair line. In detumble mode the mode text changes width, and the
  // magnetometer channels gain the unit "nT" that the sun vector channels did not have.
  EXPECT_EQ(lines[5], "Antenna Temp" + Blanks(20) + "-3,25" + Blanks(5) + "C" + Blanks(9) + " |  " + "ADCS Mode" +
                          Blanks(23) + "DETUMB" + Blanks(4) + Blanks(8));
  EXPECT_EQ(lines[6], "Control Flag" + Blanks(20) + "0" + Blanks(9) + Blanks(10) + " |  " + "Deriv. Mag X" +
                          Blanks(20) + "250" + Blanks(7) + "nT" + Blanks(6));
  EXPECT_EQ(lines[7], "Deriv. Mag Y" + Blanks(20) + "-250" + Blanks(6) + "nT" + Blanks(8) + " |  " + "Deriv. Mag Z" +
                          Blanks(20) + "1,5" + Blanks(7) + "nT" + Blanks(6));
}

TEST(TlmReport, OverlongValueShiftsTheRestOfItsLine) {
  ShownChannels shown = NominalFrame();
  shown.FieldTexts[2] = "-1,23456789012346";  // 17 characters, wider than its 10
  const std::string bytes = BuildTlmBytes(shown);
  const std::string line5 = "Current" + Blanks(25) + "-1,23456789012346" + "mA" + Blanks(8) + " |  " + "EPS Temp" +
                            Blanks(24) + "22" + Blanks(8) + "C" + Blanks(7) + "\r\n";
  // The leading "\r\n" anchors the match to the start of a line.
  EXPECT_NE(bytes.find("\r\n" + line5), std::string::npos);
  // 106 for the normal line, 7 for the overflow and 2 for the CRLF, 115 in all.
  EXPECT_EQ(line5.size(), 106u + 7u + 2u);
}

TEST(TlmReport, ChannelTwelveIsNeverWritten) {
  ShownChannels shown = NominalFrame();
  shown.Captions[12] = "ZZZ-caption";
  shown.FieldTexts[12] = "ZZZ-value";
  const std::string bytes = BuildTlmBytes(shown);
  // Only twelve channels are paired into six lines, so the thirteenth caption and value never
  // appear.
  EXPECT_EQ(bytes.find("ZZZ"), std::string::npos);
  EXPECT_EQ(bytes.find("Voltage Ctrl Z"), std::string::npos);
}

TEST_F(ExportTest, TlmWithoutInputFileNamesItQz7rvForGood) {
  fs::current_path(dir_);
  Session s;
  s.StoreFrame("", "5");
  s.StoreFrame("", "6");
  ShownChannels shown;  // no frame shown yet: empty fields
  shown.Captions = Captions(false);

  // With no input path, writing the report sets CurrentInputPath to "qz7rv.txt", and the report is
  // named from that.
  const ExportResult tlm = WriteTlmFile(s, shown);
  EXPECT_TRUE(tlm.Written);
  EXPECT_EQ(tlm.StatusText, "qz7rv.tlm has been written");
  EXPECT_EQ(s.CurrentInputPath(), "qz7rv.txt");
  const std::string report = ReadBytes(dir_ / "qz7rv.tlm");
  // Empty field texts are padded to the full value width of 10.
  EXPECT_NE(report.find("\r\nMode" + Blanks(28) + Blanks(10) + Blanks(10) + " |  Battery" + Blanks(25) + Blanks(10) +
                        "mV" + Blanks(6) + "\r\n"),
            std::string::npos);

  // The name sticks: the CSV export now writes qz7rv.csv with the stored frames.
  const ExportResult csv = WriteCsvFile(s, shown, ".");
  EXPECT_EQ(csv.StatusText, "qz7rv.csv has been written");
  const std::string table = ReadBytes(dir_ / "qz7rv.csv");
  EXPECT_TRUE(table.ends_with("\r\n5;0;0;0;0;0;0;0;0;0;0;0;0;\r\n6;0;0;0;0;0;0;0;0;0;0;0;0;\r\n"));
  // Only the two exports exist: nothing was written under any other name.
  EXPECT_EQ(DirectoryEntries(), (std::vector<std::string>{"qz7rv.csv", "qz7rv.tlm"}));
}

TEST_F(ExportTest, SecondCommandReplacesTheWholeFile) {
  Session s;
  s.SetCurrentInputPath((dir_ / "frames.kss").string());
  testing::StoreFrames(s, 5);
  ShownChannels shown = NominalFrame();
  ASSERT_TRUE(WriteCsvFile(s, shown, ".").Written);
  ASSERT_TRUE(WriteTlmFile(s, shown).Written);
  // The second round has one more stored frame and a different shown field, so it differs from the
  // first; equality with freshly built bytes shows that nothing of the old contents remains.
  testing::StoreFrames(s, 1);
  shown.FieldTexts[0] = "2";
  ASSERT_TRUE(WriteCsvFile(s, shown, ".").Written);
  ASSERT_TRUE(WriteTlmFile(s, shown).Written);
  EXPECT_EQ(ReadBytes(dir_ / "frames.csv"), BuildCsvBytes(s, shown.Captions, "."));
  EXPECT_EQ(ReadBytes(dir_ / "frames.tlm"), BuildTlmBytes(shown));
  EXPECT_EQ(DirectoryEntries(), (std::vector<std::string>{"frames.csv", "frames.tlm"}));
}

// --- failures ---------------------------------------------------------------

TEST_F(ExportTest, UnwritablePlacesAreReportedWithTheirReasonAndLeaveNothingBehind) {
  std::ofstream(dir_ / "plain-file") << "x";
  // A directory at the table's own path, with a file inside it, must be refused and left
  // untouched.
  fs::create_directory(dir_ / "frames.csv");  // a directory where the table should go
  std::ofstream(dir_ / "frames.csv" / "keep") << "x";
  struct Case {
    std::string input;
    std::string csvMessage;
    bool tlmWritten;
  };
  const std::string missing = (dir_ / "missing" / "frames.kss").string();
  const std::string underFile = (dir_ / "plain-file" / "frames.kss").string();
  const std::string besideDirectory = (dir_ / "frames.kss").string();
  // A missing directory gives ENOENT and a path under a regular file gives ENOTDIR; both make the
  // report fail too. Beside the directory only the table is refused, because frames.tlm is a free
  // name.
  const Case cases[] = {
      {missing, ExportPath(missing, ".csv") + ": cannot be written (No such file or directory)", false},
      {underFile, ExportPath(underFile, ".csv") + ": cannot be written (Not a directory)", false},
      {besideDirectory, ExportPath(besideDirectory, ".csv") + ": not a regular file", true},
  };
  for (const Case& c : cases) {
    Session s;
    s.SetCurrentInputPath(c.input);
    testing::StoreFrames(s, 3);
    const ExportResult csv = WriteCsvFile(s, NominalFrame(), ".");
    EXPECT_FALSE(csv.Written) << c.input;
    EXPECT_EQ(csv.StatusText, c.csvMessage);
    const ExportResult tlm = WriteTlmFile(s, NominalFrame());
    EXPECT_EQ(tlm.Written, c.tlmWritten) << c.input;  // frames.tlm itself can be written beside the directory
  }
  // No temporary files are left by the failed attempts.
  EXPECT_EQ(DirectoryEntries(), (std::vector<std::string>{"frames.csv", "frames.tlm", "plain-file"}));
  EXPECT_TRUE(fs::exists(dir_ / "frames.csv" / "keep"));
}

// The exports are named after the input file; where that name is the
// export's own (rec.tlm loaded, then "Write TLM File"), the input stays.
TEST_F(ExportTest, AnExportNeverReplacesAnInputFile) {
  const std::string kissBytes = "\xC0 a recording \xC0";
  struct Case {
    const char* what;
    std::string current;              // CurrentInputPath
    std::vector<std::string> loaded;  // the files of the load
    bool tlm;                         // the TLM report, else the CSV table
    std::string refused;              // the input that would be replaced
  };
  const std::string recTlm = (dir_ / "rec.tlm").string();
  const std::string recCsv = (dir_ / "rec.csv").string();
  const std::string aCsv = (dir_ / "a.csv").string();
  const std::string aKss = (dir_ / "a.kss").string();
  const std::vector<Case> cases = {
      {"TLM report of a loaded rec.tlm", recTlm, {recTlm}, true, recTlm},
      {"CSV table of a KISS file named rec.csv", recCsv, {recCsv}, false, recCsv},
      {"CSV table of a.kss when a.csv was loaded with it", aKss, {aCsv, aKss}, false, aCsv},
      {"the current input counts even when no list is given", recTlm, {}, true, recTlm},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each input is filled with known bytes, so reading it back shows whether an export overwrote
    // it.
    for (const std::string& input : c.loaded) std::ofstream(input, std::ios::binary) << kissBytes;
    std::ofstream(c.current, std::ios::binary) << kissBytes;
    Session s;
    s.SetCurrentInputPath(c.current);
    // The list of loaded files is passed as the last argument, so any of them counts as an input,
    // not just the current one.
    const ExportResult r = c.tlm ? WriteTlmFile(s, NominalFrame(), c.loaded) : WriteCsvFile(s, NominalFrame(), ".", c.loaded);
    EXPECT_FALSE(r.Written);
    EXPECT_EQ(r.StatusText, c.refused + ": is the input file");
    EXPECT_EQ(ReadBytes(c.refused), kissBytes);
    // A refused export must leave no file starting with ".qz7rv_" behind.
    for (const std::string& name : DirectoryEntries()) EXPECT_FALSE(name.starts_with(".qz7rv_")) << name;
    // Each case starts from an empty directory, so files from one case cannot affect the next.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
}

TEST_F(ExportTest, NonUtf8InputNameGivesItsTableUnderItsOwnName) {
  Session s;
  s.SetCurrentInputPath((dir_ / "lat\xE9.kss").string());
  std::ofstream(s.CurrentInputPath()) << "x";
  testing::StoreFrames(s, 1);
  // lat\xE9.csv differs from the loaded lat\xE9.kss byte for byte, so it is written and not
  // refused, and its name keeps the non-UTF-8 byte.
  const ExportResult r = WriteCsvFile(s, NominalFrame(), ".", std::vector<std::string>{s.CurrentInputPath()});
  EXPECT_TRUE(r.Written) << r.StatusText;
  EXPECT_EQ(r.Path, (dir_ / "lat\xE9.csv").string());
  EXPECT_EQ(DirectoryEntries(), (std::vector<std::string>{"lat\xE9.csv", "lat\xE9.kss"}));
}

TEST_F(ExportTest, WriteFailingHalfwayKeepsThePreviousFile) {
  Session s;
  s.SetCurrentInputPath((dir_ / "frames.kss").string());
  testing::StoreFrames(s, 2);
  ShownChannels shown = NominalFrame();
  ASSERT_TRUE(WriteCsvFile(s, shown, ".").Written);
  const std::string previous = ReadBytes(dir_ / "frames.csv");

  // A file-size limit makes the write of a bigger table fail part way.
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // While SIGXFSZ is ignored, going past the size limit makes the write fail with EFBIG instead of
  // ending the process.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  // 4096 bytes fits the two-frame table but not one with 1000 more frames, so the failure comes
  // part way through.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  testing::StoreFrames(s, 1000);
  const ExportResult r = WriteCsvFile(s, shown, ".");
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(r.Written);
  EXPECT_EQ(r.StatusText, (dir_ / "frames.csv").string() + ": cannot be written (File too large)");
  // After the failure the earlier table is still whole, and no temporary file is left beside it.
  EXPECT_EQ(ReadBytes(dir_ / "frames.csv"), previous);
  EXPECT_EQ(DirectoryEntries(), (std::vector<std::string>{"frames.csv"}));
}

}  // namespace
}  // namespace qz7rv
