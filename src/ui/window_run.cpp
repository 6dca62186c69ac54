#include "ui/window_run.h"

#include <QApplication>
#include <QTimer>

#include "ui/main_window.h"
#include "ui/open_commands.h"

namespace qz7rv {

namespace {

InputKind KindOf(const CommandLine& line) { return line.inputKind; }

}  // namespace

int RunWindow(const CommandLine& line) {
  Session session;
  MainWindow window(session);
  OpenCommands commands(window);
  window.show();
  if (!line.filePaths.empty()) {
    // Loaded from the running event loop, so that the window shows at once
    // and Exit can end the program during the load.
    QTimer::singleShot(0, &commands, [&commands, &line] { commands.LoadFiles(line.filePaths, KindOf(line)); });
  }
  return QApplication::exec();
}

}  // namespace qz7rv
