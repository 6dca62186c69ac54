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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    const CommandLine line = Parse(c.arguments);
    EXPECT_EQ(line.action, Action::Error);
    EXPECT_EQ(line.error, c.error);
  }
}

}  // namespace
}  // namespace qz7rv
