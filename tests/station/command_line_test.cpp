/*
 * Tests the command-line parser and the server-address parser. The command-line parser takes an
 * argument list whose first entry is the program name. It returns an action with the input kind,
 * output path, file list, server and status addresses, quiet flag, and an error text when the
 * action is Error. Table-driven cases cover the accepted option forms and the files that follow.
 * They also cover the exact message for the first problem found and which options belong to which
 * action.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "station/command_line.h"

namespace qz7rv {
namespace {

using Action = CommandLine::Action;
using Args = std::vector<std::string>;

// Puts a program name in front, as argv has. The first entry never shows up among the parsed
// files.
CommandLine Parse(const Args& arguments) {
  Args all{"qz7rv-decoder"};
  all.insert(all.end(), arguments.begin(), arguments.end());
  return ParseCommandLine(all);
}

// Joins the arguments with single blanks, so SCOPED_TRACE can name the case that failed.
std::string Joined(const Args& arguments) {
  std::string out;
  for (const std::string& a : arguments) out += (out.empty() ? "" : " ") + a;
  return out;
}

TEST(CommandLine, ReadsWhatToDoAndWithWhichFiles) {
  struct Case {
    Args arguments;
    Action action;
    bool serverLog;
    std::string output;
    Args files;
  };
  // Options may come before or after the files. A value can follow as a separate argument or after
  // "=". After "--", every argument is a file. A request for help or version wins over the other
  // arguments, and "--bogus -?" gives Help rather than an error.
  const std::vector<Case> cases{
      {{}, Action::Window, false, {}, {}},
      {{"a.kss", "b.kss"}, Action::Window, false, {}, {"a.kss", "b.kss"}},
      {{"--server-log", "x.log"}, Action::Window, true, {}, {"x.log"}},
      {{"--csv", "a.kss"}, Action::Csv, false, {}, {"a.kss"}},
      {{"a.kss", "--csv", "--server-log", "-o", "out.csv", "b.log"}, Action::Csv, true, "out.csv", {"a.kss", "b.log"}},
      {{"--csv", "--output=t.csv", "a.kss"}, Action::Csv, false, "t.csv", {"a.kss"}},
      {{"--csv", "--output", "t.csv", "a.kss"}, Action::Csv, false, "t.csv", {"a.kss"}},
      {{"--csv", "--", "-odd.kss", "--csv"}, Action::Csv, false, {}, {"-odd.kss", "--csv"}},
      // "-" is a file: standard input for the input, standard output for -o.
      {{"--csv", "-o", "-", "-"}, Action::Csv, false, "-", {"-"}},
      // Names are the bytes given, whatever character set they are in.
      {{"--csv", "-o", "t\xE9.csv", "lat\xE9.kss", "\xFF\xFE"}, Action::Csv, false, "t\xE9.csv", {"lat\xE9.kss", "\xFF\xFE"}},
      {{"--help"}, Action::Help, false, {}, {}},
      {{"-h", "--csv"}, Action::Help, false, {}, {}},
      {{"--bogus", "-?"}, Action::Help, false, {}, {}},
      {{"--version"}, Action::Version, false, {}, {}},
      {{"-v", "a.kss"}, Action::Version, false, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Joined(c.arguments));
    const CommandLine line = Parse(c.arguments);
    EXPECT_EQ(line.action, c.action) << line.error;
    // For help and version, and after a wrong action, the remaining fields are not checked, so one
    // failure does not bring a string of follow-on ones.
    if (line.action != c.action || c.action == Action::Help || c.action == Action::Version) continue;
    EXPECT_EQ(line.inputKind == InputKind::ServerLog, c.serverLog);
    EXPECT_EQ(line.outputPath, c.output);
    EXPECT_EQ(line.filePaths, c.files);
    EXPECT_TRUE(line.error.empty());
  }
}

TEST(CommandLine, BadArgumentsSayWhy) {
  struct Case {
    Args arguments;
    std::string error;
  };
  // Every case must give Action::Error with exactly this text. An empty name after -o counts the
  // same as a missing one. A dash name is an unknown option unless it comes after "--". --server
  // gets separate messages for no value, a bad port and an IPv6 address without brackets.
  const std::vector<Case> cases{
      {{"--bogus"}, "unknown option --bogus"},
      {{"-dash.kss"}, "unknown option -dash.kss"},
      {{"--csv", "-odd.kss"}, "unknown option -odd.kss"},
      {{"--csv=yes", "a.kss"}, "unknown option --csv=yes"},
      {{"--csv", "-l\xE9.kss"}, "unknown option -l\xE9.kss"},
      {{"--csv"}, "--csv needs at least one FILE"},
      {{"--csv", "-o"}, "-o needs a file name"},
      {{"--csv", "-o", "", "a.kss"}, "-o needs a file name"},
      {{"--csv", "-o", "x", "-o", "y", "a.kss"}, "-o given more than once"},
      {{"-o", "x.csv", "a.kss"}, "-o is only for --csv"},
      // The first problem is the one told.
      {{"-x", "-y", "--csv"}, "unknown option -x"},
      {{"--server", "h:1"}, "--server is only for --record"},
      {{"--record", "a.kss"}, "--record takes no FILE"},
      {{"--record", "--csv", "a.kss"}, "--record and --csv do not go together"},
      {{"--record", "-o", "x"}, "-o is only for --csv"},
      {{"--record", "--server-log"}, "--server-log is not for --record"},
      {{"--record", "--server", "h:1", "--server", "h:2"}, "--server given more than once"},
      {{"--record", "--server", "relay"}, "--server needs HOST:PORT with a port from 1 to 65535"},
      {{"--record", "--server", "::1:8001"}, "--server: write an IPv6 address in brackets, as in [::1]:8001"},
      {{"--record", "--server="}, "--server needs HOST:PORT with a port from 1 to 65535"},
      {{"--record", "--server"}, "--server needs HOST:PORT"},
      {{"--status", "9100"}, "--status is only for --record"},
      {{"--record", "--status"}, "--status needs HOST:PORT or PORT"},
      {{"--record", "--status", "0"}, "--status needs HOST:PORT or PORT with a port from 1 to 65535 (an IPv6 address in brackets)"},
      {{"--record", "--status", "::1:9100"}, "--status needs HOST:PORT or PORT with a port from 1 to 65535 (an IPv6 address in brackets)"},
      {{"--record", "--status", "9100", "--status=9101"}, "--status given more than once"},
      {{"--submit"}, "--submit needs at least one FILE"},
      {{"--submit", "--csv", "a.kss"}, "--submit and --csv do not go together"},
      {{"--submit", "--record"}, "--submit and --record do not go together"},
      {{"--submit", "--server-log", "a.log"}, "--server-log is not for --submit (it takes KISS files)"},
      {{"--submit", "-o", "x", "a.kss"}, "-o is only for --csv"},
      {{"--submit", "--server", "h:1", "a.kss"}, "--server is only for --record"},
      {{"--quiet", "--csv", "a.kss"}, "--quiet is only for --record"},
      {{"--submit", "--quiet", "a.kss"}, "--quiet is only for --record"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Joined(c.arguments));
    const CommandLine line = Parse(c.arguments);
    EXPECT_EQ(line.action, Action::Error);
    EXPECT_EQ(line.error, c.error);
  }
}

TEST(CommandLine, RecordTakesItsServerOrNone) {
  // Without --server, the host stays empty and the port is 0. Both "--server X" and "--server=X"
  // are accepted, before or after --record.
  const CommandLine plain = Parse({"--record"});
  EXPECT_EQ(plain.action, Action::Record) << plain.error;
  EXPECT_TRUE(plain.serverHost.empty());
  EXPECT_EQ(plain.serverPort, 0);
  for (const Args& given : {Args{"--record", "--server", "relay.example:8001"}, Args{"--server=relay.example:8001", "--record"}}) {
    const CommandLine line = Parse(given);
    EXPECT_EQ(line.action, Action::Record) << line.error;
    EXPECT_EQ(line.serverHost, "relay.example");
    EXPECT_EQ(line.serverPort, 8001);
  }
}

TEST(CommandLine, StatusListensWhereAskedAndAPortAloneIsLoopback) {
  const CommandLine plain = Parse({"--record"});
  EXPECT_TRUE(plain.statusHost.empty());
  EXPECT_EQ(plain.statusPort, 0);
  const struct {
    Args arguments;
    const char* host;
    int port;
  } cases[] = {{{"--record", "--status", "9100"}, "127.0.0.1", 9100},
               {{"--status=0.0.0.0:80", "--record"}, "0.0.0.0", 80},
               {{"--record", "--status", "[::1]:65535"}, "::1", 65535},
               {{"--record", "--status", "localhost:9100"}, "localhost", 9100}};
  for (const auto& c : cases) {
    const CommandLine line = Parse(c.arguments);
    EXPECT_EQ(line.action, Action::Record) << line.error;
    EXPECT_EQ(line.statusHost, c.host);
    EXPECT_EQ(line.statusPort, c.port);
  }
}

TEST(CommandLine, QuietRecordAndSubmit) {
  const CommandLine quiet = Parse({"--record", "--quiet"});
  EXPECT_EQ(quiet.action, Action::Record) << quiet.error;
  EXPECT_TRUE(quiet.quiet);
  EXPECT_FALSE(Parse({"--record"}).quiet);
  // The second argument to ParseCommandLine is a program name. For both names, --submit keeps the
  // files in the order given, including "-" and a name with a blank.
  for (const std::string& program : {std::string(kWindowProgramName), std::string(kStationProgramName)}) {
    const CommandLine submit = ParseCommandLine({"prog", "--submit", "a.kss", "-", "b c.kss"}, program);
    EXPECT_EQ(submit.action, Action::Submit) << submit.error;
    EXPECT_EQ(submit.filePaths, (Args{"a.kss", "-", "b c.kss"}));
  }
}

TEST(CommandLine, ServerAddresses) {
  struct Case {
    std::string text;
    bool ok;
    std::string host;
    int port;
  };
  // The port must be decimal digits alone, from 1 to 65535. Leading zeros are allowed ("08001"
  // gives 8001), and a sign is refused. Both the host and the port are required, and an IPv6 host
  // needs brackets, which are removed.
  const std::vector<Case> cases{
      {"127.0.0.1:8001", true, "127.0.0.1", 8001},
      {"localhost:1", true, "localhost", 1},
      {"[::1]:65535", true, "::1", 65535},
      {"tnc:08001", true, "tnc", 8001},
      {"::1:8001", false, {}, 0},  // an IPv6 address needs brackets
      {"tnc:0", false, {}, 0},
      {"tnc:65536", false, {}, 0},
      {"tnc:80a", false, {}, 0},
      {"tnc:", false, {}, 0},
      {":8001", false, {}, 0},
      {"tnc", false, {}, 0},
      {"tnc:+80", false, {}, 0},
  };
  for (const Case& c : cases) {
    std::string host;
    int port = 0;
    EXPECT_EQ(ParseServerAddress(c.text, host, port), c.ok) << c.text;
    // On failure, only the return value is checked, not what host and port were left holding.
    if (!c.ok) continue;
    EXPECT_EQ(host, c.host);
    EXPECT_EQ(port, c.port);
  }
}

}  // namespace
}  // namespace qz7rv
