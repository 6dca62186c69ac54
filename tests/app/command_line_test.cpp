#include <QCommandLineParser>

#include <gtest/gtest.h>

#include "app/command_line.h"

namespace qz7rv {
namespace {

using Action = CommandLine::Action;

CommandLine Parse(const QStringList& arguments) {
  QCommandLineParser parser;
  SetUpParser(parser);
  return ParseCommandLine(parser, QStringList{"qz7rv-decoder"} + arguments);
}

TEST(CommandLine, ReadsWhatToDoAndWithWhichFiles) {
  struct Case {
    QStringList arguments;
    Action action;
    bool serverLog;
    QString output;
    QStringList files;
  };
  const std::vector<Case> cases{
      {{}, Action::Window, false, {}, {}},
      {{"a.kss", "b.kss"}, Action::Window, false, {}, {"a.kss", "b.kss"}},
      {{"--server-log", "x.log"}, Action::Window, true, {}, {"x.log"}},
      {{"--csv", "a.kss"}, Action::Csv, false, {}, {"a.kss"}},
      {{"a.kss", "--csv", "--server-log", "-o", "out.csv", "b.log"}, Action::Csv, true, "out.csv", {"a.kss", "b.log"}},
      {{"--csv", "--output=t.csv", "a.kss"}, Action::Csv, false, "t.csv", {"a.kss"}},
      {{"--csv", "--", "-odd.kss"}, Action::Csv, false, {}, {"-odd.kss"}},
      {{"--help"}, Action::Help, false, {}, {}},
      {{"-h", "--csv"}, Action::Help, false, {}, {}},
      {{"--version"}, Action::Version, false, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    const CommandLine line = Parse(c.arguments);
    EXPECT_EQ(line.action, c.action) << line.error.toStdString();
    if (line.action != c.action || c.action == Action::Help || c.action == Action::Version) continue;
    EXPECT_EQ(line.serverLog, c.serverLog);
    EXPECT_EQ(line.output, c.output);
    EXPECT_EQ(line.files, c.files);
    EXPECT_TRUE(line.error.isEmpty());
  }
}

TEST(CommandLine, BadArgumentsSayWhy) {
  struct Case {
    QStringList arguments;
    QString error;
  };
  const std::vector<Case> cases{
      {{"--bogus"}, "Unknown option 'bogus'."},
      {{"--csv"}, "--csv needs at least one FILE"},
      {{"--csv", "-o"}, "Missing value after '-o'."},
      {{"--csv", "-o", "", "a.kss"}, "-o needs a file name"},
      {{"--csv", "-o", "x", "-o", "y", "a.kss"}, "-o given more than once"},
      {{"-o", "x.csv", "a.kss"}, "-o is only for --csv"},
      {{"--server", "h:1"}, "--server is only for --record"},
      {{"--record", "a.kss"}, "--record takes no FILE"},
      {{"--record", "--csv", "a.kss"}, "--record and --csv do not go together"},
      {{"--record", "-o", "x"}, "-o is only for --csv"},
      {{"--record", "--server-log"}, "--server-log is not for --record"},
      {{"--record", "--server", "h:1", "--server", "h:2"}, "--server given more than once"},
      {{"--record", "--server", "relay"}, "--server needs HOST:PORT with a port from 1 to 65535"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    const CommandLine line = Parse(c.arguments);
    EXPECT_EQ(line.action, Action::Error);
    EXPECT_EQ(line.error, c.error);
  }
}

TEST(CommandLine, RecordTakesItsServerOrNone) {
  const CommandLine plain = Parse({"--record"});
  EXPECT_EQ(plain.action, Action::Record) << plain.error.toStdString();
  EXPECT_TRUE(plain.serverHost.isEmpty());
  EXPECT_EQ(plain.serverPort, 0);
  const CommandLine given = Parse({"--record", "--server", "relay.example:8001"});
  EXPECT_EQ(given.action, Action::Record) << given.error.toStdString();
  EXPECT_EQ(given.serverHost, "relay.example");
  EXPECT_EQ(given.serverPort, 8001);
}

TEST(CommandLine, ServerAddresses) {
  struct Case {
    QString text;
    bool ok;
    QString host;
    int port;
  };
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
    QString host;
    int port = 0;
    EXPECT_EQ(ParseServerAddress(c.text, host, port), c.ok) << c.text.toStdString();
    if (!c.ok) continue;
    EXPECT_EQ(host, c.host);
    EXPECT_EQ(port, c.port);
  }
}

}  // namespace
}  // namespace qz7rv
