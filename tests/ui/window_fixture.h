#pragma once

// A main window on a session of its own, started in an empty directory so that
// no conf.ini of the build tree leaks in, with helpers that store frames
// straight into the session as a source would.

#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "model/telemetry.h"
#include "ui/main_window.h"

namespace qz7rv::testing {

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Live reception captures into this test's own directory by default.
    savedDataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", dir.filePath("data").toLocal8Bit());
    session = std::make_unique<Session>();
    window = std::make_unique<MainWindow>(*session, dir.path());
    window->setExitHandler([this] { ++exits; });
  }
  void TearDown() override {
    window.reset();
    QLocale::setDefault(QLocale::c());
    qputenv("XDG_DATA_HOME", savedDataHome);
  }

  // A new load of n frames: FrameCount back to 0, then n frames stored.
  void Load(int n, const std::function<std::string(int)>& text,
            const std::function<std::string(int)>& stamp = [](int) { return std::string(); }) {
    session->StartNewLoad();
    for (int i = 1; i <= n; ++i) session->StoreFrame(stamp(i), text(i));
  }
  // Frames whose channel k holds i * 100 + k (channel 5 holds 1: nominal).
  void LoadNumbered(int n) {
    Load(n, [](int i) {
      std::string t;
      for (int k = 0; k < kChannelCount; ++k) {
        if (k > 0) t += ' ';
        t += k == kAdcsModeChannel ? "1" : std::to_string(i * 100 + k);
      }
      return t;
    });
  }

  QTemporaryDir dir;
  QByteArray savedDataHome;
  std::unique_ptr<Session> session;
  std::unique_ptr<MainWindow> window;
  int exits = 0;
};

}  // namespace qz7rv::testing
