#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "decoders/file_load.h"

class QWidget;

namespace qz7rv {

class MainWindow;
class Session;

// The selection buffer of the open dialog: the directory, the file names and
// the NULs between them must fit in this many characters.
inline constexpr int kSelectionBufferChars = 2048;
inline constexpr const char* kTooManyFilesMessage = "Es wurden zu viele Dateien ausgewählt!";
// After "<file>: " for a file that held no telemetry frame of the satellite.
inline constexpr const char* kNoFramesMessage = "no QZ7RV frames";

// Name filters of the open dialog for a kind of file, in the dialog's order.
QStringList OpenDialogNameFilters(InputKind kind);

// Characters a selection takes in the dialog's buffer: one path alone; with
// several files the directory, then a NUL and a name for every file (a file
// outside the first file's directory counts with its whole path).
int SelectionTextLength(const QStringList& paths);

// Server logs when every name ends in ".log" (any case), KISS files otherwise.
InputKind KindOfDroppedFiles(const QStringList& paths);

// The multi-select open-file dialog, behind an interface so that tests can
// answer in its place.
class FileDialog {
 public:
  virtual ~FileDialog() = default;
  // Shows the dialog modal over parent, titled `title` and opened in
  // `directory`. The chosen full paths in the dialog's order; empty when the
  // user cancels.
  virtual QStringList GetOpenFileNames(QWidget* parent, const QString& title, const QString& directory,
                                       const QStringList& nameFilters) = 0;
};

// Qt's own dialog.
class QtFileDialog : public FileDialog {
 public:
  QStringList GetOpenFileNames(QWidget* parent, const QString& title, const QString& directory,
                               const QStringList& nameFilters) override;
};

enum class SelectResult { Chosen, Cancelled, TooLong };

// "Open KISS File" and "Open Serverlog File" of the main window's File menu,
// the loading of files given on the command line or dropped on the window,
// and Exit while a load runs. Attaches itself to the window's menu actions
// and takes the window's drops.
//
// A load reads the file list in order: for each path the current input path
// and the status line are set, pending events run, the file's decoder(s) read
// it, and the view is refreshed. A file that fails is reported and the next
// one is read; a full store ends the load. During a load the decoders yield to
// the event loop at least every yieldInterval of work, the busy pointer shows
// and both open commands are disabled.
class OpenCommands : public QObject {
  Q_OBJECT
 public:
  explicit OpenCommands(MainWindow& window, std::unique_ptr<FileDialog> dialog = nullptr);
  ~OpenCommands() override;

  // The menu commands: dialog, then (only when files were chosen) empty value
  // fields, FrameCount 0 and the load.
  void OpenKissFiles();
  void OpenServerLogs();

  // Shows the dialog, titled as the menu command and opened in the directory
  // of the last file opened in this run (the home directory before any), with
  // the kind's filters. Chosen: SelectedFiles holds the paths.
  // Cancelled: nothing changes. TooLong: the message box, SelectedFiles unchanged.
  SelectResult SelectInputFiles(InputKind kind);
  // Reads every path of SelectedFiles in order with the kind's decoder(s).
  LoadSummary LoadSelectedFiles(InputKind kind);
  // A new load of the given files (made absolute), as though the dialog had
  // returned them: SelectedFiles refilled, value fields emptied, FrameCount 0, read.
  LoadSummary LoadFiles(const QStringList& paths, InputKind kind);
  // The same for paths as the system gives them (bytes, as on the command
  // line), so that a name in no character set still loads.
  LoadSummary LoadFiles(const std::vector<std::string>& paths, InputKind kind);

  // Exit: a running load stops at its next yield, then the quit handler runs.
  void Exit();

  bool loading() const { return loading_; }
  // Where the open dialog starts.
  QString dialogDirectory() const;

  // Shows the too-many-files message (OK button, no icon); tests replace it.
  void setMessageBox(std::function<void(const QString&)> show) { messageBox_ = std::move(show); }
  // Leaves the event loop; tests replace it.
  void setQuitHandler(std::function<void()> quit) { quit_ = std::move(quit); }
  // Longest stretch of decoding between two runs of the event loop.
  void setYieldInterval(std::chrono::milliseconds interval) { yieldInterval_ = interval; }

 signals:
  void loadFinished();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void RunMenuCommand(InputKind kind);
  void Yield();
  void SetCommandsEnabled(bool enabled);
  Session& session();

  MainWindow& window_;
  std::unique_ptr<FileDialog> dialog_;
  std::function<void(const QString&)> messageBox_;
  std::function<void()> quit_;
  std::chrono::milliseconds yieldInterval_{10};
  bool stopRequested_ = false;  // the program is ending: the running load stops at its next yield
  bool loading_ = false;
  QString lastOpenedDirectory_;  // of the last file a load opened in this run
};

}  // namespace qz7rv
