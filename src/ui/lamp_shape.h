#pragma once

#include <QColor>
#include <QWidget>

namespace qz7rv {

// A small solidly filled rectangle with a thin dark border: the TCP
// connection lamp.
class LampShape : public QWidget {
  Q_OBJECT
 public:
  explicit LampShape(QWidget* parent = nullptr);

  QColor fillColor() const { return fill_; }
  void setFillColor(const QColor& colour);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor fill_{192, 192, 192};
};

}  // namespace qz7rv
