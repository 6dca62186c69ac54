#pragma once

#include <QMainWindow>

namespace qz7rv {

// Stand-in main window until the real one is built.
class PlaceholderWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit PlaceholderWindow(QWidget* parent = nullptr);
};

}  // namespace qz7rv
