#pragma once

#include <QIcon>
#include <QWidget>

class QLabel;
class QPushButton;

namespace qz7rv {

inline constexpr const char* kProgramVersion = "0.2";
inline constexpr const char* kProgramDate = "26 August 2016";

// The program's icon: a small satellite, drawn at run time.
QIcon ProgramIcon();

// The modeless Info window: picture, program name, version line and the
// warranty disclaimer on a white 528 x 300 client area, with a "Close" button;
// Escape closes it too. It does not keep the program running on its own.
class InfoDialog : public QWidget {
  Q_OBJECT
 public:
  explicit InfoDialog(QWidget* parent = nullptr);

  QLabel* versionLabel() const { return version_; }
  QLabel* disclaimerLabel() const { return disclaimer_; }
  QPushButton* closeButton() const { return close_; }

  static constexpr int kClientWidth = 528;
  static constexpr int kClientHeight = 300;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QLabel* version_;
  QLabel* disclaimer_;
  QPushButton* close_;
};

}  // namespace qz7rv
