/*
 * Tests ParseCommandLine against tables of argument lists. Each list gets a program name in front,
 * as argv would carry it, and the result's action, server-log flag, output path, file list and
 * error text are compared with the case. Help and Version cases are checked for their action only.
 * Error cases are checked for the exact message, which names the first problem met.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_line.h"

namespace qz7rv {
namespace {

using Action = CommandLine::Action;
using Args = std::vector<std::string>;

// The cases list only what follows argv[0]; the program name is put in front here, so
// ParseCommandLine sees the same shape as a real argv.
CommandLine Parse(const Args& arguments) {
  Args all{"qz7rv-decoder"};
  all.insert(all.end(), arguments.begin(), arguments.end());
  return ParseCommandLine(all);
}

// Space-joined arguments for SCOPED_TRACE, so a failing case shows its input. An empty list gives
// "", and an empty first argument leaves no separator before the next one.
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
    // Once the action is wrong, the other fields add nothing, and Help and Version cases hold no
    // output or files to compare, so these stop after the action check.
    if (line.action != c.action || c.action == Action::Help || c.action == Action::Version) continue;
    EXPECT_EQ(line.serverLog, c.serverLog);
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
  };
  // Every case must end as Action::Error with exactly the listed text; with several problems, as
  // in the last case, only the first is told.
  for (const Case& c : cases) {
    SCOPED_TRACE(Joined(c.arguments));
    const CommandLine line = Parse(c.arguments);
    EXPECT_EQ(line.action, Action::Error);
    EXPECT_EQ(line.error, c.error);
  }
}

}  // namespace
}  // namespace qz7rv
