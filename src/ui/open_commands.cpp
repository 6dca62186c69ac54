/*
 * Picks input files through a replaceable dialog, loads them in order through LoadFileList with
 * hooks, and starts loads from files dropped on the main window. A menu command or LoadFiles fills
 * the session's selected files, empties the value fields and starts a new load before
 * LoadSelectedFiles reads the list. The loading_ flag makes every entry point refuse a second load
 * while one runs, and the event filter refuses drags and drops then. During a load the hooks set
 * the status line for each file, refresh the view after it and run the event loop once per yield
 * interval; stopRequested_, set by Exit or by closing the window, makes the yield hook end the
 * load. Afterwards the files without frames and the decoder problems go to the status line, and
 * loadFinished is emitted.
 */
#include "ui/open_commands.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include <filesystem>
#include <system_error>

#include "model/telemetry.h"
#include "ui/main_window.h"

namespace qz7rv {

namespace {

// encodeName gives the path as local file-system bytes, so the decoders open exactly the named
// file; ScreenText turns such bytes back into text for the status line.
std::string NativePath(const QString& path) { return QFile::encodeName(path).toStdString(); }
QString ScreenText(const std::string& nativeText) { return QFile::decodeName(QByteArray::fromStdString(nativeText)); }

// The hourglass for the length of a load, where there is a pointer at all.
class BusyPointer {
 public:
  // The cursor is touched only when a QGuiApplication runs; under a plain core application active_
  // stays false and the destructor restores nothing it did not set.
  BusyPointer() : active_(qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
    if (active_) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  }
  ~BusyPointer() {
    if (active_) QGuiApplication::restoreOverrideCursor();
  }
  // Not copyable, so each override is restored exactly once.
  BusyPointer(const BusyPointer&) = delete;
  BusyPointer& operator=(const BusyPointer&) = delete;

 private:
  bool active_;
};

// A null mime payload, one without URLs, or one holding only non-local URLs gives an empty list,
// which the filter takes as nothing to accept.
QStringList LocalFiles(const QMimeData* data) {
  QStringList paths;
  if (data == nullptr || !data->hasUrls()) return paths;
  for (const QUrl& url : data->urls()) {
    if (url.isLocalFile()) paths << url.toLocalFile();
  }
  return paths;
}

}  // namespace

QStringList OpenDialogNameFilters(InputKind kind) {
  QStringList filters;
  for (std::string_view filter : InputFormatOf(kind).dialogFilters) {
    filters << QString::fromUtf8(filter.data(), static_cast<qsizetype>(filter.size()));
  }
  return filters;
}

// Example: "/d/a.kiss" and "/d/b.kiss" count 2 for "/d", then 1+6 for each name, 16 in all; a
// third file in "/e" adds 1 plus its whole path length.
int SelectionTextLength(const QStringList& paths) {
  if (paths.isEmpty()) return 0;
  if (paths.size() == 1) return static_cast<int>(QDir::toNativeSeparators(paths.front()).size());
  const QString directory = QFileInfo(paths.front()).absolutePath();
  qsizetype length = QDir::toNativeSeparators(directory).size();
  for (const QString& path : paths) {
    const QFileInfo info(path);
    const QString name = info.absolutePath() == directory ? info.fileName() : QDir::toNativeSeparators(path);
    length += 1 + name.size();
  }
  return static_cast<int>(length);
}

// One name not ending in ".log" makes the whole drop KISS files; an empty list also gives
// KissFile.
InputKind KindOfDroppedFiles(const QStringList& paths) {
  if (paths.isEmpty()) return InputKind::KissFile;
  for (const QString& path : paths) {
    if (!path.endsWith(".log", Qt::CaseInsensitive)) return InputKind::KissFile;
  }
  return InputKind::ServerLog;
}

QStringList QtFileDialog::GetOpenFileNames(QWidget* parent, const QString& title, const QString& directory,
                                           const QStringList& nameFilters) {
  // QFileDialog takes all filters as one string separated by ";;".
  return QFileDialog::getOpenFileNames(parent, title, directory, nameFilters.join(";;"));
}

// A null dialog falls back to Qt's own; the message box is modal over the window and quit leaves
// the event loop with code 0. The constructor wires both menu actions, routes the window's exit to
// Exit and watches the window's events for drags, drops and closes.
OpenCommands::OpenCommands(MainWindow& window, std::unique_ptr<FileDialog> dialog)
    : QObject(&window),
      window_(window),
      dialog_(dialog ? std::move(dialog) : std::make_unique<QtFileDialog>()),
      messageBox_([this](const QString& text) {
        QMessageBox box(QMessageBox::NoIcon, QCoreApplication::applicationName(), text, QMessageBox::Ok, &window_);
        box.exec();
      }),
      quit_([] { QCoreApplication::exit(0); }) {
  setObjectName("OpenCommands");
  connect(window.openKissAction(), &QAction::triggered, this, &OpenCommands::OpenKissFiles);
  connect(window.openServerLogAction(), &QAction::triggered, this, &OpenCommands::OpenServerLogs);
  window.setExitHandler([this] { Exit(); });
  window.setAcceptDrops(true);
  window.installEventFilter(this);
}

OpenCommands::~OpenCommands() = default;

Session& OpenCommands::session() { return window_.session(); }

void OpenCommands::OpenKissFiles() { RunMenuCommand(InputKind::KissFile); }
void OpenCommands::OpenServerLogs() { RunMenuCommand(InputKind::ServerLog); }

void OpenCommands::RunMenuCommand(InputKind kind) {
  // A menu command during a load does nothing at all, not even the dialog.
  if (loading_) return;
  // Nothing changes until the dialog has returned files: a cancel keeps the
  // frames on screen.
  if (SelectInputFiles(kind) != SelectResult::Chosen) return;
  window_.ClearValueFields();
  session().StartNewLoad();
  LoadSelectedFiles(kind);
}

QString OpenCommands::dialogDirectory() const {
  return lastOpenedDirectory_.isEmpty() ? QDir::homePath() : lastOpenedDirectory_;
}

SelectResult OpenCommands::SelectInputFiles(InputKind kind) {
  const std::string_view titleText = InputFormatOf(kind).dialogTitle;
  const QString title = QString::fromUtf8(titleText.data(), static_cast<qsizetype>(titleText.size()));
  const QStringList paths = dialog_->GetOpenFileNames(&window_, title, dialogDirectory(), OpenDialogNameFilters(kind));
  if (paths.isEmpty()) return SelectResult::Cancelled;
  // The limit is checked before anything is stored, so a rejected selection leaves SelectedFiles
  // as it was.
  if (SelectionTextLength(paths) > kSelectionBufferChars) {
    messageBox_(QString::fromUtf8(kTooManyFilesMessage));
    return SelectResult::TooLong;
  }
  std::vector<std::string> list;
  // Paths are made absolute before encoding, so a later change of working directory does not move
  // them.
  for (const QString& path : paths) list.push_back(NativePath(QFileInfo(path).absoluteFilePath()));
  session().SetSelectedFiles(std::move(list));
  return SelectResult::Chosen;
}

LoadSummary OpenCommands::LoadFiles(const QStringList& paths, InputKind kind) {
  std::vector<std::string> native;
  for (const QString& path : paths) native.push_back(NativePath(QFileInfo(path).absoluteFilePath()));
  return LoadFiles(native, kind);
}

LoadSummary OpenCommands::LoadFiles(const std::vector<std::string>& paths, InputKind kind) {
  if (loading_) {
    LoadSummary refused;
    refused.refused = true;
    return refused;
  }
  std::vector<std::string> list;
  for (const std::string& path : paths) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    // When absolute() fails the path is kept as given rather than dropped, so the decoder reports
    // its own problem for it.
    list.push_back(ec ? path : absolute.string());
  }
  session().SetSelectedFiles(std::move(list));
  window_.ClearValueFields();
  session().StartNewLoad();
  return LoadSelectedFiles(kind);
}

void OpenCommands::Yield() { QCoreApplication::processEvents(); }

void OpenCommands::SetCommandsEnabled(bool enabled) {
  window_.openKissAction()->setEnabled(enabled);
  window_.openServerLogAction()->setEnabled(enabled);
}

LoadSummary OpenCommands::LoadSelectedFiles(InputKind kind) {
  // LoadSelectedFiles is public, so it guards itself as well as its callers do.
  if (loading_) {
    LoadSummary refused;
    refused.refused = true;
    return refused;
  }
  loading_ = true;
  stopRequested_ = false;
  SetCommandsEnabled(false);
  LoadSummary summary;
  // Files that gave no frame of the satellite, in the order read.
  std::vector<std::string> frameless;
  {
    // The busy pointer lives only for the block, so the cursor is back before the summary is
    // reported.
    const BusyPointer busy;
    QElapsedTimer slice;
    LoadHooks hooks;
    std::string current;
    int framesBefore = 0;
    hooks.FileStarting = [this, &slice, &current, &framesBefore](const std::string& path) {
      session().SetCurrentInputPath(path);
      current = path;
      // The count before the file lets FileDone tell whether this file added any frame.
      framesBefore = session().FrameCount();
      lastOpenedDirectory_ = QFileInfo(ScreenText(path)).absolutePath();
      window_.SetStatus(ScreenText(path));
      Yield();  // the status line shows the path before the file is read
      // The slice starts after the yield, so it measures decoding only.
      slice.start();
    };
    hooks.FileDone = [this, &current, &framesBefore, &frameless] {
      // A full store also adds no frames, so its files are not called frameless.
      if (session().FrameCount() == framesBefore && !session().StoreFull()) frameless.push_back(current);
      window_.RefreshAfterLoad();
    };
    hooks.Problem = [this](const std::string& problem) { window_.SetStatus(ScreenText(problem)); };
    hooks.Yield = [this, &slice] {
      // With the default 10 ms the event loop runs at most about once per 10 ms of decoding;
      // returning false asks LoadFileList to stop.
      if (slice.elapsed() >= yieldInterval_.count()) {
        Yield();
        slice.restart();
      }
      return !stopRequested_;
    };
    // The list as it stands now; a selection made during the load cannot
    // happen (the commands are disabled), but the list is fixed all the same.
    const std::vector<std::string> list = session().SelectedFiles();
    summary = LoadFileList(session(), list, kind, hooks);
  }
  loading_ = false;
  // When stopped the commands stay disabled and neither messages nor loadFinished follow.
  if (summary.stopped) return summary;  // the program is ending

  SetCommandsEnabled(true);
  // A file read to its end without a frame says so, unless it has told its
  // own problem (it could not be read, say).
  QStringList problems;
  for (const std::string& path : frameless) {
    const std::string named = path + ": ";
    bool told = false;
    // Example: a problem "/d/x.kiss: cannot open" starts with "/d/x.kiss: ", so no "no QZ7RV
    // frames" line is added for that file.
    for (const std::string& problem : summary.problems) told = told || problem.starts_with(named);
    if (!told) problems << ScreenText(path + ": " + kNoFramesMessage);
  }
  // Frameless notices come first, then the decoder problems in their summary order.
  for (const std::string& problem : summary.problems) problems << ScreenText(problem);
  if (!problems.isEmpty()) window_.SetStatusLines(problems);  // "; " between them; one a line in the tooltip
  emit loadFinished();
  return summary;
}

void OpenCommands::Exit() {
  // A running load sees this at its next yield and returns at once.
  stopRequested_ = true;
  // The flag is set before quitting, so a load still on the stack returns at its next yield.
  quit_();
}

bool OpenCommands::eventFilter(QObject* watched, QEvent* event) {
  // Events of any other watched object go to the default handling.
  if (watched != &window_) return QObject::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* drag = static_cast<QDragMoveEvent*>(event);
      if (!loading_ && !LocalFiles(drag->mimeData()).isEmpty()) {
        drag->acceptProposedAction();
      } else {
        drag->ignore();
      }
      // Returning true consumes the drag event after it is accepted or ignored.
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      const QStringList paths = LocalFiles(drop->mimeData());
      if (loading_ || paths.isEmpty()) {
        drop->ignore();
        return true;
      }
      drop->acceptProposedAction();
      // The load runs after the drop has been answered, not inside it.
      QTimer::singleShot(0, this, [this, paths] { LoadFiles(paths, KindOfDroppedFiles(paths)); });
      return true;
    }
    case QEvent::Close:
      // Closing the window during a load ends the load at its next yield.
      if (loading_) stopRequested_ = true;
      // False lets the close go on; the load only ends at its next yield.
      return false;
    default:
      return false;
  }
}

}  // namespace qz7rv
