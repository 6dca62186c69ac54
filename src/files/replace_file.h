#pragma once

// Writing an output file so that nothing the user has is lost or damaged:
// an output replaces only a regular file that is not one of the inputs, keeps
// the owner and mode of the file it replaces, and appears whole or not at
// all. Paths are bytes as the system gives them.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "files/input_file.h"

namespace qz7rv {

// Where "-" names the output, the bytes go to standard output.
inline constexpr std::string_view kStandardOutputPath = "-";
// How standard output is named in messages.
inline constexpr std::string_view kStandardOutputName = "standard output";

// The descriptor an output path stands for: "-" and /dev/stdout are standard
// output, /dev/stderr standard error, /dev/fd/N and /proc/self/fd/N (also
// /proc/<our pid>/fd/N) descriptor N. Such an output is written through the
// descriptor as it is, never by replacing the file it leads to: a table
// sent to `-o /dev/stdout >> run.log` is appended to run.log.
std::optional<int> OutputDescriptorOf(const std::string& path);

// Notes the descriptors that are open for writing now, before the program
// has opened anything of its own: only those are the user's to name as an
// output (/dev/stdout, /dev/fd/N, ...); any other descriptor is "Bad file
// descriptor", never one the program opened itself. Called first in main()
// (and again whenever a test arranges new "starting" descriptors); without
// the call, the first output through a descriptor takes the note.
void RecordStartingDescriptors();

struct OutputResult {
  bool Written = false;
  // Empty when written; otherwise one line naming the path:
  //   "<path>: not a regular file"      something other than a file is there
  //   "<path>: is the input file"       the same file (device and inode) as an input
  //   "<path>: a link owned by another user"
  //   "<path>: cannot be written with its owner kept (<reason>)"
  //   "<path>: cannot be written with its permissions kept (<reason>)"
  //   "<path>: cannot be written (<the system's reason>)"
  //   "<name>: cannot be written (Bad file descriptor)"   a descriptor not the user's
  //   "temporary space for <name> ($TMPDIR): <reason>"     where "-" waits
  std::string Message;
};

// Whether `path` may take an output, before anything is written: a path
// that does not exist yet may when its directory exists and takes new files,
// an existing one must be a regular file that we may write (one made
// read-only is not replaced), and it must not be the same file as any of
// inputPaths, whatever link or spelling leads to it ("-" among the inputs
// stands for standard input). The path is followed one name at a time, each
// looked up in the directory found before it; a link on the way is followed
// only when it is the user's own or the super-user's. Empty when it may;
// otherwise the message.
std::string CheckOutputPath(const std::string& path, std::span<const std::string> inputPaths = {});

// Writes `bytes` as the whole new content of `path` after CheckOutputPath.
// The bytes go to a new temporary file in the same directory (".qz7rv_*"),
// which is flushed to disk, given the extended attributes (ACLs among them),
// owner and mode of the file it replaces and renamed over it; a link is
// followed, so the file it leads to is the one replaced and the link stays.
// Everything happens in the directory that the check found, held open from
// the check to the rename: what another user swaps in at the name meanwhile
// is replaced by the rename, never written through.
// On any failure the temporary file is removed and an earlier file at `path`
// stays as it was. "-" and the other OutputDescriptorOf paths write to their
// descriptor instead (refused when it leads to an input file).
OutputResult WriteOutputFile(const std::string& path, std::string_view bytes,
                             std::span<const std::string> inputPaths = {});

// An output written piece by piece that appears whole or not at all, however
// long it grows: the pieces go to the temporary file that WriteOutputFile
// would write, and Finish puts it in the old file's place. For "-" (and the
// other descriptor paths) they wait in a file without a name in $TMPDIR
// (/tmp when unset), which must hold the whole output, and Finish copies
// them to the descriptor. An
// OutputFile that goes unfinished removes its temporary file, and an earlier
// file at the path stays as it was.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Checks the path as CheckOutputPath does and makes the temporary file.
  // Written is set when the pieces may follow; otherwise Message says why.
  OutputResult Open(const std::string& path, std::span<const std::string> inputPaths = {});
  // Adds bytes; false once a write has failed (Finish says why).
  bool Append(std::string_view bytes);
  // Puts the output in place: Written, or Message with the reason.
  OutputResult Finish();

 private:
  static constexpr std::size_t kBufferBytes = 256 * 1024;

  OutputResult OpenForDescriptor(int fd, std::span<const std::string> inputPaths);
  OutputResult Fail(std::string message);
  void Abandon();

  std::string path_;          // as given; "-" for standard output
  int descriptor_ = -1;       // where a descriptor path's output goes
  FileDescriptor directory_;  // the directory of the file replaced (the one a link leads to)
  std::string name_;          // the file's name in it
  std::string temp_;          // the temporary file's name in it, while it has one
  std::string buffer_;
  int fd_ = -1;
  int writeError_ = 0;
};

// WriteOutputFile without inputs to compare with: true when written.
bool ReplaceFileContents(const std::string& path, std::string_view bytes);

// Makes every signal whose default action ends the process (SIGINT, SIGTERM,
// SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, ...) remove the temporary file of an
// output being written before the program ends by that signal as it would
// have anyway, so that an interrupted run leaves the earlier output whole
// and no temporary file behind. A signal that the process was started to
// ignore stays ignored, one that has a handler already keeps it. SIGXFSZ is
// ignored: a write past the file size limit fails as "File too large" and is
// reported, with the earlier output kept. Called once, early in main().
void InstallOutputCleanupOnSignals();

}  // namespace qz7rv
