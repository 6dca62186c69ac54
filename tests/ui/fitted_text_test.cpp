// Texts wider than their widgets: values in the value fields and the
// connection state in its label are shown from their first character,
// narrowed to fit, and whole in their tooltips.

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>

#include "ui/fitted_text.h"
#include "window_fixture.h"

namespace qz7rv {
namespace {

using testing::WindowTest;

TEST_F(WindowTest, LongValuesShowTheirSignAndFitTheirFields) {
  Load(1, [](int) {
    return std::string("-1234.56789 7412.123456 -1.2345E-05 12 1 1 1 -0.000123456789 1 1 ") +
           "-123456.789012 -1.23456789012345E+20 3";
  });
  window->RefreshAfterLoad();
  struct Case {
    int channel;
    QString text;
  };
  const Case cases[] = {
      {0, "-1234.56789"},    {1, "7412.123456"},           {2, "-1.2345E-05"}, {3, "12"},
      {7, "-0.000123456789"}, {10, "-123456.789012"}, {11, "-1.23456789012345E+20"}, {12, "3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    QLineEdit* field = window->valueField(c.channel);
    EXPECT_EQ(field->text(), c.text);
    EXPECT_EQ(field->toolTip(), c.text);
    // Shown from the first character: the start of the text stands at the
    // field's left edge, not scrolled out of view.
    EXPECT_EQ(field->cursorPosition(), 0);
    EXPECT_LE(field->inputMethodQuery(Qt::ImCursorRectangle).toRect().left(), 4);
    const int available = LineEditTextWidth(field);
    const int needed = QFontMetrics(field->font()).horizontalAdvance(c.text);
    // It fits, or it is as narrow as it gets and its end is cut, never its sign.
    EXPECT_TRUE(needed <= available || field->font().stretch() == kNarrowestStretch) << needed << " > " << available;
    const bool narrowed = field->font().stretch() != window->font().stretch();
    EXPECT_EQ(narrowed, QFontMetrics(window->font()).horizontalAdvance(c.text) > available);
  }
  // The next frame's short value takes the field's own font back.
  Load(1, [](int) { return std::string("5"); });
  window->RefreshAfterLoad();
  EXPECT_EQ(window->valueField(0)->font(), window->font());
  EXPECT_EQ(window->valueField(0)->toolTip(), "5");
  window->ClearValueFields();
  EXPECT_TRUE(window->valueField(0)->toolTip().isEmpty());
}

TEST_F(WindowTest, ConnectionStateFitsItsLabel) {
  QLabel* label = window->connectionStateLabel();
  for (const QString text : {"Peer is closing the connection", "Connection pending", "Connected"}) {
    SCOPED_TRACE(text.toStdString());
    SetFittedText(label, window->font(), text);
    EXPECT_EQ(label->text(), text);
    EXPECT_EQ(label->toolTip(), text);
    EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(text), label->contentsRect().width());
    EXPECT_GE(label->font().stretch() == 0 ? 100 : label->font().stretch(), kNarrowestStretch);
  }
  EXPECT_EQ(label->font(), window->font());  // "Connected" fits as it is
}

}  // namespace
}  // namespace qz7rv
