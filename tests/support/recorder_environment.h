#pragma once

#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace qz7rv::testing {

// The environment of a `qz7rv` started by a test or a benchmark: no display plugin to be
// had, the C locale, and its data, settings and state directories in the
// test's directory.
inline QProcessEnvironment RecorderEnvironment(const QTemporaryDir& dir) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  env.insert("QT_QPA_PLATFORM", "nonexistent");
  env.insert("LC_ALL", "C");
  env.insert("XDG_DATA_HOME", dir.filePath("data"));
  env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
  env.insert("XDG_STATE_HOME", dir.filePath("state"));
  return env;
}

}  // namespace qz7rv::testing
