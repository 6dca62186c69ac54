// Texts wider than their widgets: values in the value fields, the counter
// and the connection state are shown from their first character in their
// own font, shortened when they do not fit so that they still read as what
// they are; never squeezed, never cut at their end. Their tooltips hold the
// whole text.

#include <QCursor>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "model/number_rules.h"
#include "ui/fitted_text.h"
#include "ui/status_line_panel.h"
#include "window_fixture.h"

namespace qz7rv {
namespace {

using testing::WindowTest;

// The field shows its text whole, or the first of the value's shorter forms
// that fits, always in the field's own font; the tooltip holds the whole text.
void ExpectShownAsItIs(QLineEdit* field, const QFont& own, double value, const QString& whole, const char* separator) {
  SCOPED_TRACE(whole.toStdString());
  EXPECT_EQ(field->toolTip(), whole);
  std::vector<std::string> forms = NumberTextForms(value, separator);
  ASSERT_EQ(QString::fromStdString(forms.front()), whole);
  const QString shown = field->text();
  const auto form = std::find(forms.begin(), forms.end(), shown.toStdString());
  ASSERT_NE(form, forms.end()) << shown.toStdString() << " is no form of the value";
  // Shown from the first character: the sign stands at the field's left edge.
  EXPECT_EQ(field->cursorPosition(), 0);
  EXPECT_LE(field->inputMethodQuery(Qt::ImCursorRectangle).toRect().left(), 4);
  const int available = LineEditTextWidth(field);
  EXPECT_EQ(field->font(), own);  // never narrowed
  EXPECT_LE(QFontMetrics(own).horizontalAdvance(shown), available) << shown.toStdString();
  // Shortened only when the longer form does not fit.
  if (form != forms.begin()) {
    EXPECT_GT(QFontMetrics(own).horizontalAdvance(QString::fromStdString(*(form - 1))), available);
  }
}

TEST_F(WindowTest, LongValuesReadAsWhatTheyAre) {
  const double values[] = {-1234.56789, 7412.123456, -1.2345E-05, -99999999999999, 12, 1, 1, 1.23456789012346E+17,
                           -123456789012, 0, -123456.789012, -1.23456789012345E+20, 3};
  std::string text;
  for (double v : values) text += FormatGeneralNumber(v) + " ";
  for (const char* separator : {".", ","}) {
    SCOPED_TRACE(separator);
    QLocale::setDefault(*separator == '.' ? QLocale(QLocale::English, QLocale::UnitedStates)
                                          : QLocale(QLocale::German, QLocale::Germany));
    Load(1, [&](int) { return text; });
    window->RefreshAfterLoad();
    for (int c = 0; c < kChannelCount; ++c) {
      if (c == kAdcsModeChannel) continue;
      ExpectShownAsItIs(window->valueField(c), window->font(), values[c],
                        QString::fromStdString(FormatGeneralNumber(values[c], separator)), separator);
    }
  }
  // Three in the narrow fields: shortened with their sign, leading digit and
  // magnitude, never cut.
  EXPECT_EQ(window->valueField(7)->toolTip(), "1,23456789012346E+17");
  EXPECT_TRUE(window->valueField(7)->text().startsWith("1")) << window->valueField(7)->text().toStdString();
  EXPECT_TRUE(window->valueField(7)->text().endsWith("E+17"));
  EXPECT_TRUE(window->valueField(3)->text().startsWith("-1")) << window->valueField(3)->text().toStdString();
  EXPECT_TRUE(window->valueField(3)->text().endsWith("E+14"));
  EXPECT_TRUE(window->valueField(8)->text().startsWith("-1")) << window->valueField(8)->text().toStdString();
  EXPECT_TRUE(window->valueField(8)->text().endsWith("E+11"));

  // The next frame's short value takes the field's own font back.
  Load(1, [](int) { return std::string("5"); });
  window->RefreshAfterLoad();
  EXPECT_EQ(window->valueField(0)->font(), window->font());
  EXPECT_EQ(window->valueField(0)->toolTip(), "5");
  window->ClearValueFields();
  EXPECT_TRUE(window->valueField(0)->toolTip().isEmpty());
}

// A tooltip on screen follows its field when the frame changes under it.
TEST_F(WindowTest, TooltipOnScreenFollowsTheField) {
  Load(2, [](int i) { return i == 1 ? std::string("-99999999999999") : std::string("-123456789012"); });
  window->RefreshAfterLoad();
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  QLineEdit* field = window->valueField(0);
  const QPoint over = field->mapToGlobal(field->rect().center());
  QCursor::setPos(over);
  QToolTip::showText(over, field->toolTip(), field);
  ASSERT_TRUE(QToolTip::isVisible());
  ASSERT_EQ(QToolTip::text(), "-99999999999999");
  QTest::keyClick(window->frameScroller(), Qt::Key_Right);  // the keyboard moves the frame on
  EXPECT_EQ(field->toolTip(), "-123456789012");
  EXPECT_EQ(QToolTip::text(), "-123456789012");
  window->ClearValueFields();
  for (int k = 0; k < 100 && QToolTip::isVisible(); ++k) QTest::qWait(10);  // it fades out
  EXPECT_FALSE(QToolTip::isVisible());
  // Another field's tooltip is left alone.
  window->RefreshAfterLoad();
  QToolTip::showText(over, "something else", field);
  window->frameScroller()->setValue(1);
  EXPECT_EQ(QToolTip::text(), "something else");
  QToolTip::hideText();
}

TEST_F(WindowTest, CounterOfTheLargestStoreFitsAsItIs) {
  LoadNumbered(kMaxFrames);
  window->RefreshAfterLoad();
  window->frameScroller()->setValue(kMaxFrames);
  QLineEdit* counter = window->frameCounter();
  EXPECT_EQ(counter->text(), "#10000 / 10000");
  EXPECT_EQ(counter->toolTip(), "#10000 / 10000");
  EXPECT_LE(QFontMetrics(counter->font()).horizontalAdvance(counter->text()), LineEditTextWidth(counter));
}

TEST_F(WindowTest, ConnectionStateFitsItsLabel) {
  QLabel* label = window->connectionStateLabel();
  struct Case {
    QString text;
    QStringList shorter;
    QString shown;
  };
  const Case cases[] = {
      {"Closed by server", {}, "Closed by server"},
      {"Connection pending", {"Connecting"}, "Connecting"},
      {"Connected", {}, "Connected"},
      {"Closed", {}, "Closed"},
      {"Error", {}, "Error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    SetFittedText(label, window->font(), c.text, c.shorter);
    EXPECT_EQ(label->text(), c.shown);
    EXPECT_EQ(label->toolTip(), c.text);
    EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(c.shown), label->contentsRect().width());
    EXPECT_EQ(label->font(), window->font());
  }
  // A text that cannot fit shows where it is cut.
  const QString tooLong = "Peer is closing the connection, and more than any label holds";
  SetFittedText(label, window->font(), tooLong);
  EXPECT_TRUE(label->text().endsWith(QChar(0x2026))) << label->text().toStdString();
  EXPECT_TRUE(tooLong.startsWith(label->text().chopped(1)));
  EXPECT_EQ(label->toolTip(), tooLong);
}

}  // namespace
}  // namespace qz7rv

namespace qz7rv {
namespace {

// The status line's texts where they do not all fit: each shows whole or
// gives way to "…" where it stands, the command's texts before what stays
// true, so that no text is cut off mid-sentence and a standing state shows
// after a long command text.
TEST(FitWholeTextsTest, EachTextShowsWholeOrGivesWayToAnEllipsis) {
  const QFontMetrics metrics{QFont()};
  const auto width = [&](const QString& text) { return metrics.horizontalAdvance(text); };
  const QString a = "a.csv has been written";
  const QString b = "frame store full (10000 frames); 12 frames only in the capture file /home/op/qz7rv-2026-12-13.kss";
  const QString c = "conf.ini: TCP_PORT=99999 is not a port";
  const QString d = "x";
  struct Case {
    const char* what;
    QStringList texts;
    qsizetype givingWay;
    int width;
    QString shown;
  };
  const std::vector<Case> cases = {
      {"all fit", {a, c}, 1, width(a + "; " + c), a + "; " + c},
      {"a long standing text gives way where it stands", {a, b, c}, 1, width(a + "; …; " + c), a + "; …; " + c},
      {"the command's text gives way first", {a, c}, 1, width(a + "; " + c) - 1, "…; " + c},
      {"the command's texts in order, as far as they fit", {d, a, c}, 2, width(d + "; …; " + c), d + "; …; " + c},
      {"two left out in a row are one mark", {a, b, b + "!", d}, 0, width(a + "; …; " + d), a + "; …; " + d},
      {"without standing texts the last gives way", {a, c}, 2, width(a + "; …"), a + "; …"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const QString shown = FitWholeTexts(k.texts, k.givingWay, metrics, k.width);
    EXPECT_EQ(shown, k.shown);
    EXPECT_LE(width(shown), k.width);
  }
  // Nothing fits whole: the first standing text keeps its start and its end.
  const QString shown = FitWholeTexts({a, b, c}, 1, metrics, width(c) / 2);
  EXPECT_TRUE(shown.startsWith("frame")) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith(".kss")) << shown.toStdString();
  EXPECT_LE(width(shown), width(c) / 2);
}

}  // namespace
}  // namespace qz7rv
