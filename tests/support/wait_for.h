#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

namespace qz7rv::testing {

// Runs the event loop until the condition holds; false after the time-out.
inline bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 5000) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

}  // namespace qz7rv::testing
