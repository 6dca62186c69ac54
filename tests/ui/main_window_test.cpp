/*
 * Tests the main window's fixed layout, its start state, fonts, menus and shortcuts, keyboard
 * focus, the Info window, the status line and how it looks under a dark palette. WindowTest
 * provides window, session, dir and the exits count. ConfigWindowTest instead builds its own
 * window after pointing HOME and the XDG variables at temporary directories, so that the search
 * for conf.ini finds only the files a test writes. Tests that send keys first show the window and
 * wait until it is exposed or active, because focus and shortcuts reach only an active window.
 */
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTimer>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <vector>

#include "live/live_reception.h"
#include "ui/fitted_text.h"
#include "ui/info_dialog.h"
#include "ui/lamp_shape.h"
#include "ui/telemetry_chart.h"
#include "window_fixture.h"

namespace qz7rv {
namespace {

using testing::WindowTest;

// One expected widget position. name is the objectName that findChild looks up, and geometry is
// given in the coordinates of the parent named here.
struct Placement {
  std::string name;
  const char* parent;  // objectName of the widget the position is relative to
  QRect geometry;
};

TEST_F(WindowTest, EveryWidgetStandsWhereTheLayoutPutsIt) {
  // Positions and sizes in pixels for the fixed-size client area and its chart frame.
  std::vector<Placement> table{
      {"Check5", "ClientArea", {8, 8, 81, 17}},      {"Shape2", "ClientArea", {96, 12, 17, 9}},
      {"Label4", "ClientArea", {136, 8, 89, 17}},    {"Label1", "ClientArea", {232, 8, 161, 17}},
      {"Line1", "ClientArea", {8, 32, 697, 1}},      {"Label5", "ClientArea", {472, 104, 209, 17}},
      {"Frame1", "ClientArea", {8, 128, 697, 313}},  {"MSChart1", "Frame1", {8, 16, 681, 289}},
      {"Check1", "Frame1", {656, 288, 25, 17}},      {"Command1", "ClientArea", {8, 448, 33, 21}},
      {"Text4", "ClientArea", {48, 448, 481, 19}},   {"Text2", "ClientArea", {544, 448, 65, 19}},
      {"HScroll1", "ClientArea", {616, 448, 89, 25}},
  };
  for (int i = 0; i < 13; ++i) {
    // The thirteen channel rows fill three columns of 5, 5 and 3, with columns 224 px apart and
    // rows 16 px apart from y = 40. Example: channel 7 falls in column 1 at y = 40 + 16 × 2 = 72.
    // Its selector then stands at (232, 72), its field at (360, 72) and its unit label at (416,
    // 72).
    const int col = i < 5 ? 0 : i < 10 ? 1 : 2;
    const int y = 40 + 16 * (i - (col == 0 ? 0 : col == 1 ? 5 : 10));
    table.push_back({"Option1_" + std::to_string(i), "ClientArea", {8 + 224 * col, y, 121, 17}});
    // Channels 10 to 12 have wider value fields, 81 px instead of 49 px.
    table.push_back({"Text1_" + std::to_string(i), "ClientArea", {136 + 224 * col, y, i >= 10 ? 81 : 49, 19}});
    if (i < 10) table.push_back({"Label2_" + std::to_string(i), "ClientArea", {192 + 224 * col, y, 25, 17}});
  }
  for (const Placement& p : table) {
    SCOPED_TRACE(p.name);
    auto* w = window->findChild<QWidget*>(QString::fromStdString(p.name));
    ASSERT_NE(w, nullptr);
    ASSERT_NE(w->parentWidget(), nullptr);
    EXPECT_EQ(w->parentWidget()->objectName(), p.parent);
    EXPECT_EQ(w->geometry(), p.geometry);
  }
  // Channels 10 to 12 show no unit label.
  for (int i = 10; i < 13; ++i) EXPECT_EQ(window->findChild<QWidget*>(QString("Label2_%1").arg(i)), nullptr);
  // Both widgets are children of Frame1. The "B" box, at 656…681 × 288…305, lies over the chart's
  // lower right corner.
  EXPECT_TRUE(window->barsBox()->geometry().intersects(window->chart()->geometry()));
}

TEST_F(WindowTest, WindowIsFixedWithTheClientAreaBelowTheMenuBar) {
  EXPECT_EQ(window->windowTitle(), "QZ7RV Telemetry Decoder (Velmar)");
  EXPECT_EQ(window->clientArea()->size(), QSize(710, 477));
  // Equal minimum and maximum sizes fix the window's size.
  EXPECT_EQ(window->minimumSize(), window->maximumSize());
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  // The client area starts right below the menu bar, whatever height the menu bar takes on this
  // platform.
  EXPECT_EQ(window->clientArea()->geometry(), QRect(QPoint(0, window->menuBar()->height()), QSize(710, 477)));
  const Qt::WindowFlags flags = window->windowFlags();
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_EQ(window->clientArea()->palette().color(QPalette::Window), QColor(240, 240, 240));
}

TEST_F(WindowTest, StartStateOfTheWidgets) {
  EXPECT_EQ(window->tcpBox()->text(), "TCP client");
  EXPECT_FALSE(window->tcpBox()->isChecked());
  // The connection lamp starts grey, and the state and server texts start empty in grey.
  EXPECT_EQ(window->connectionLamp()->fillColor(), QColor(192, 192, 192));
  EXPECT_TRUE(window->connectionStateLabel()->text().isEmpty());
  EXPECT_TRUE(window->serverLabel()->text().isEmpty());
  EXPECT_EQ(window->connectionStateLabel()->palette().color(QPalette::WindowText), QColor(128, 128, 128));
  EXPECT_EQ(window->serverLabel()->palette().color(QPalette::WindowText), QColor(128, 128, 128));

  const char* captions[] = {"Mode",         "Battery",      "Current",      "EPS Temp",       "Antenna Temp",
                            "ADCS Mode",    "Control Flag", "Sun Vector X", "Sun Vector Y",   "Sun Vector Z",
                            "Voltage Ctrl X", "Voltage Ctrl Y", "Voltage Ctrl Z"};
  // Only the first ten channels have a unit label, so the unit is checked only for i < 10.
  const char* units[] = {"", "mV", "mA", "C", "C", "", "", "", "", ""};
  for (int i = 0; i < 13; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(window->channelSelector(i)->text(), captions[i]);
    EXPECT_FALSE(window->channelSelector(i)->isChecked());
    EXPECT_TRUE(window->valueField(i)->isReadOnly());
    EXPECT_TRUE(window->valueField(i)->text().isEmpty());
    // Before any load every value field has a grey base. After a refresh, unchosen fields are
    // white.
    EXPECT_EQ(window->valueField(i)->palette().color(QPalette::Base), QColor(240, 240, 240));
    if (i < 10) {
      EXPECT_EQ(window->unitLabel(i)->text(), units[i]);
    }
  }
  // One exclusive group: checking one selector clears the other.
  window->channelSelector(2)->setChecked(true);
  // Channels 2 and 11 stand in different columns but belong to one exclusive group, so checking 11
  // clears 2.
  window->channelSelector(11)->setChecked(true);
  EXPECT_FALSE(window->channelSelector(2)->isChecked());

  EXPECT_TRUE(window->timeLabel()->text().isEmpty());
  EXPECT_TRUE(window->chartFrame()->title().isEmpty());
  EXPECT_EQ(window->chart()->toolTip(), "graphical value");
  EXPECT_EQ(window->barsBox()->text(), "B");
  EXPECT_TRUE(window->barsBox()->isChecked());
  EXPECT_EQ(window->screenshotButton()->text(), "S");
  EXPECT_FALSE(window->screenshotButton()->isHidden());
  EXPECT_TRUE(window->statusLine()->isReadOnly());
  EXPECT_FALSE(window->statusLine()->hasFrame());
  EXPECT_EQ(window->statusLine()->palette().color(QPalette::Text), QColor(128, 128, 128));
  EXPECT_TRUE(window->frameCounter()->isReadOnly());
  EXPECT_FALSE(window->frameCounter()->hasFrame());
  EXPECT_TRUE(window->frameCounter()->alignment() & Qt::AlignRight);
  EXPECT_TRUE(window->frameCounter()->text().isEmpty());
  EXPECT_EQ(window->frameScroller()->orientation(), Qt::Horizontal);
  EXPECT_EQ(window->frameScroller()->minimum(), 1);
  EXPECT_EQ(window->frameScroller()->value(), 1);
}

TEST_F(WindowTest, FontsAreTheNamedSizesInAnArialCompatibleSans) {
  const QFont small = window->valueField(5)->font();
  EXPECT_DOUBLE_EQ(small.pointSizeF(), 6.75);
  const QString family = QFontInfo(small).family();
  // The font database may resolve the requested family to the metric-compatible Liberation Sans
  // where Arial is not installed.
  EXPECT_TRUE(family == "Arial" || family == "Liberation Sans") << family.toStdString();
  // The fields use different sizes: 6.75 pt for channel 5 and 8.25 pt for channel 4.
  EXPECT_DOUBLE_EQ(window->valueField(4)->font().pointSizeF(), 8.25);

  EXPECT_DOUBLE_EQ(window->timeLabel()->font().pointSizeF(), 8.25);
  EXPECT_TRUE(window->timeLabel()->font().bold());
  EXPECT_DOUBLE_EQ(window->chartFrame()->font().pointSizeF(), 9.75);
  EXPECT_TRUE(window->chartFrame()->font().bold());
  // The frame's bold caption font is not passed on to what lies inside it.
  EXPECT_FALSE(window->barsBox()->font().bold());
  EXPECT_FALSE(window->chart()->font().bold());
  EXPECT_FALSE(window->chart()->xAxis->tickLabelFont().bold());
  EXPECT_FALSE(window->chart()->yAxis->tickLabelFont().bold());
}

TEST_F(WindowTest, MenusInOrderWithMnemonicsAndShortcuts) {
  const QList<QAction*> bar = window->menuBar()->actions();
  ASSERT_EQ(bar.size(), 3);
  EXPECT_EQ(bar[0]->text(), "&File");
  EXPECT_EQ(bar[0]->menu()->objectName(), "MnuFile");
  EXPECT_EQ(bar[1]->text(), "&TLM File");
  EXPECT_EQ(bar[1]->menu()->objectName(), "MnuSettings");
  // The third menu bar entry is the Info action itself and opens no menu.
  EXPECT_EQ(bar[2], window->infoAction());
  EXPECT_EQ(bar[2]->menu(), nullptr);  // the entry itself is the command

  struct Item {
    QAction* action;
    const char* text;
    const char* name;
    QKeySequence shortcut;
  };
  const Item items[] = {
      {window->openKissAction(), "Open KISS File", "MenuFileOpen", QKeySequence("Ctrl+O")},
      {window->openServerLogAction(), "Open Serverlog File", "MnuOpenServerLog", QKeySequence("Ctrl+L")},
      {window->exitAction(), "Exit", "MenuFileExit", QKeySequence("Ctrl+Q")},
      {window->writeCsvAction(), "Write CSV File", "WriteCSVFile", QKeySequence()},
      {window->writeTlmAction(), "Write TLM File", "WriteTLMFile", QKeySequence()},
      {window->infoAction(), "&Info", "MnuInfo", QKeySequence("F1")},
  };
  for (const Item& item : items) {
    SCOPED_TRACE(item.name);
    EXPECT_EQ(item.action->text(), item.text);
    EXPECT_EQ(item.action->objectName(), item.name);
    EXPECT_EQ(item.action->shortcut(), item.shortcut);
  }
  // The actions must appear in this order in each menu, not just be present.
  EXPECT_EQ(bar[0]->menu()->actions(),
            (QList<QAction*>{window->openKissAction(), window->openServerLogAction(), window->exitAction()}));
  EXPECT_EQ(bar[1]->menu()->actions(), (QList<QAction*>{window->writeCsvAction(), window->writeTlmAction()}));
}

// The shortcuts work from the window, wherever the focus is in it.
TEST_F(WindowTest, ShortcutsRunTheirCommands) {
  window->show();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  struct Case {
    QKeyCombination key;
    QAction* action;
  };
  const Case cases[] = {
      {Qt::CTRL | Qt::Key_O, window->openKissAction()},
      {Qt::CTRL | Qt::Key_L, window->openServerLogAction()},
      {Qt::CTRL | Qt::Key_Q, window->exitAction()},
      {QKeyCombination(Qt::Key_F1), window->infoAction()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QKeySequence(c.key).toString().toStdString());
    // The spy counts the triggered signals, so each key must fire its action exactly once.
    QSignalSpy triggered(c.action, &QAction::triggered);
    QTest::keyClick(window.get(), c.key.key(), c.key.keyboardModifiers());
    EXPECT_EQ(triggered.count(), 1);
    window->activateWindow();  // F1 brought the Info window to the front
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }
  // The fixture counts exit requests in exits instead of ending the test program. Ctrl+Q must
  // produce exactly one.
  EXPECT_EQ(exits, 1);
  // F1 must have opened the Info window, and it stays visible.
  ASSERT_NE(window->infoDialog(), nullptr);
  EXPECT_TRUE(window->infoDialog()->isVisible());
}

// Tab visits the TCP box, the channel selectors (one stop: the chosen one),
// "B", "S" and the scroller; the scroller has the focus from the start.
TEST_F(WindowTest, FocusStartsOnTheScrollerAndTabVisitsTheControls) {
  window->show();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  EXPECT_EQ(QApplication::focusWidget(), window->frameScroller());

  // Starting on the TCP box, the loop records six focus holders. The sixth must be the TCP box
  // again, which proves the chain closes after five stops.
  const auto tabRound = [&] {
    std::vector<QWidget*> visited;
    window->tcpBox()->setFocus(Qt::TabFocusReason);
    for (int k = 0; k < 6; ++k) {
      visited.push_back(QApplication::focusWidget());
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    return visited;
  };
  // No selector is checked yet, so the group's one stop is selector 0.
  EXPECT_EQ(tabRound(), (std::vector<QWidget*>{window->tcpBox(), window->channelSelector(0), window->barsBox(),
                                               window->screenshotButton(), window->frameScroller(),
                                               window->tcpBox()}));
  QTest::mouseClick(window->channelSelector(7), Qt::LeftButton, {}, QPoint(6, 8));
  // After a click chooses selector 7, the group's stop moves to selector 7.
  EXPECT_EQ(tabRound(), (std::vector<QWidget*>{window->tcpBox(), window->channelSelector(7), window->barsBox(),
                                               window->screenshotButton(), window->frameScroller(),
                                               window->tcpBox()}));
  // Backwards as well.
  window->barsBox()->setFocus(Qt::TabFocusReason);
  // Backtab from "B" returns to the chosen selector, not to channel 12.
  QTest::keyClick(window->barsBox(), Qt::Key_Backtab);
  EXPECT_EQ(QApplication::focusWidget(), window->channelSelector(7));

  // The read-only texts take no keyboard focus, not even by a click.
  std::vector<QWidget*> noFocus{window->statusLine(), window->frameCounter()};
  for (int i = 0; i < 13; ++i) noFocus.push_back(window->valueField(i));
  for (QWidget* w : noFocus) {
    SCOPED_TRACE(w->objectName().toStdString());
    EXPECT_EQ(w->focusPolicy(), Qt::NoFocus);
    // A click must not give focus either, so only Tab order and the scroller hold the keyboard.
    QTest::mouseClick(w, Qt::LeftButton);
    EXPECT_NE(QApplication::focusWidget(), w);
  }
}

// A click on the TCP box, "B", "S" or a channel selector does what it does
// and leaves the arrow keys on the frames, also when Tab had put the focus
// on another control before.
TEST_F(WindowTest, ClickingAControlLeavesTheKeysOnTheFrames) {
  LoadNumbered(40);
  window->RefreshAfterLoad();
  window->show();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  struct Control {
    const char* name;
    QWidget* widget;
    QPoint at;
  };
  const Control controls[] = {
      {"TCP box", window->tcpBox(), QPoint(6, 8)},
      {"B", window->barsBox(), QPoint(6, 8)},
      {"S", window->screenshotButton(), QPoint(16, 10)},
      {"chosen selector", window->channelSelector(5), QPoint(6, 8)},
      {"other selector", window->channelSelector(2), QPoint(6, 8)},
  };
  // Each of the ten clicks is followed by three Right keys, so the frame ends at 1 + 30 = 31,
  // within the 40 loaded frames.
  int frame = 1;
  for (bool tabbedAway : {false, true}) {
    for (const Control& c : controls) {
      SCOPED_TRACE(std::string(c.name) + (tabbedAway ? " after Tab" : ""));
      // In the second round, focus is first put on the charted channel's selector as Tab would put
      // it there. The click must still hand the keys back to the scroller.
      if (tabbedAway) window->channelSelector(window->chart()->channel())->setFocus(Qt::TabFocusReason);
      const int channel = window->chart()->channel();
      QTest::mouseClick(c.widget, Qt::LeftButton, {}, c.at);
      EXPECT_EQ(QApplication::focusWidget(), window->frameScroller());
      const int chartedAfterClick = window->chart()->channel();
      // A click on a radio button may choose a new channel. A click on any other control must keep
      // the charted channel.
      if (qobject_cast<QRadioButton*>(c.widget) == nullptr) {
        EXPECT_EQ(chartedAfterClick, channel);
      }
      // The keys go to whichever widget holds focus, so they move the frame only if that widget is
      // the scroller.
      for (int k = 0; k < 3; ++k) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
      frame += 3;
      EXPECT_EQ(window->frameScroller()->value(), frame);
      EXPECT_EQ(window->chart()->channel(), chartedAfterClick);  // the keys changed no channel
    }
  }
  // The last click, on selector 2, left channel 2 chosen.
  EXPECT_TRUE(window->channelSelector(2)->isChecked());
}

// Arrow keys in the channel selectors choose the next or previous channel,
// round the ends, just as a click on it would.
TEST_F(WindowTest, ArrowKeysInTheSelectorsChooseTheChannel) {
  LoadNumbered(4);
  window->RefreshAfterLoad();  // channel 5 chosen
  window->show();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  window->channelSelector(5)->setFocus();
  struct Step {
    Qt::Key key;
    int chosen;
    const char* title;
  };
  // Down and Right choose the next channel, and Up and Left the previous one. Focus moves with the
  // choice.
  const Step steps[] = {
      {Qt::Key_Down, 6, "Control Flag"}, {Qt::Key_Right, 7, "Sun Vector X"}, {Qt::Key_Up, 6, "Control Flag"},
      {Qt::Key_Left, 5, "ADCS Mode"},    {Qt::Key_Left, 4, "Antenna Temp (C)"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.chosen);
    QTest::keyClick(QApplication::focusWidget(), step.key);
    EXPECT_EQ(QApplication::focusWidget(), window->channelSelector(step.chosen));
    for (int i = 0; i < 13; ++i) EXPECT_EQ(window->channelSelector(i)->isChecked(), i == step.chosen) << i;
    EXPECT_EQ(window->chartFrame()->title(), step.title);
    EXPECT_EQ(window->valueField(step.chosen)->palette().color(QPalette::Base), QColor(255, 255, 192));
    // Chart row 2 holds frame 2's value, 200 + channel after LoadNumbered. The ADCS mode channel
    // is the exception and charts 1.
    EXPECT_DOUBLE_EQ(window->chart()->rowValue(2), step.chosen == kAdcsModeChannel ? 1 : 200 + step.chosen);
  }
  window->channelSelector(12)->setFocus();
  // Down from the last selector wraps to channel 0, and Up from channel 0 wraps to channel 12.
  QTest::keyClick(window->channelSelector(12), Qt::Key_Down);
  EXPECT_TRUE(window->channelSelector(0)->isChecked());
  EXPECT_EQ(window->chartFrame()->title(), "Mode");
  QTest::keyClick(window->channelSelector(0), Qt::Key_Up);
  EXPECT_TRUE(window->channelSelector(12)->isChecked());
}

// Left/Right one frame, PageUp/PageDown ten, Home/End the ends; each move
// shows its frame. A click in the track still moves one frame.
TEST_F(WindowTest, KeysOnTheScrollerMoveThroughTheFrames) {
  LoadNumbered(100);
  window->RefreshAfterLoad();
  QScrollBar* scroller = window->frameScroller();
  struct Case {
    int from;
    Qt::Key key;
    int to;
  };
  // PageDown and PageUp move ten frames but stop at the ends: 95 goes to 100 and 5 goes to 1. Left
  // on frame 1 stays on frame 1.
  const Case cases[] = {
      {50, Qt::Key_Right, 51}, {50, Qt::Key_Left, 49},  {50, Qt::Key_PageDown, 60}, {50, Qt::Key_PageUp, 40},
      {95, Qt::Key_PageDown, 100}, {5, Qt::Key_PageUp, 1}, {50, Qt::Key_Home, 1},   {50, Qt::Key_End, 100},
      {1, Qt::Key_Left, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QKeySequence(c.key).toString().toStdString() + " from " + std::to_string(c.from));
    scroller->setValue(c.from);
    QTest::keyClick(scroller, c.key);
    EXPECT_EQ(scroller->value(), c.to);
    EXPECT_EQ(window->frameCounter()->text(), QString("#%1 / 100").arg(c.to));
    // Field 0 reads frame × 100, so it shows that each move also put the new frame on screen.
    EXPECT_EQ(window->valueField(0)->text(), QString::number(c.to * 100));
  }
  // pageStep is 1, so the ten-frame PageUp and PageDown moves do not come from the scroller's page
  // step.
  EXPECT_EQ(scroller->pageStep(), 1);
  scroller->setValue(50);
  scroller->triggerAction(QAbstractSlider::SliderPageStepAdd);  // what a click in the track does
  EXPECT_EQ(scroller->value(), 51);
}

TEST_F(WindowTest, ExitEndsTheProgram) {
  window->exitAction()->trigger();
  // Exit is counted through the fixture's exits and does not end the test process.
  EXPECT_EQ(exits, 1);
}

TEST_F(WindowTest, InfoWindowIsOneModelessInstance) {
  EXPECT_EQ(window->infoDialog(), nullptr);
  window->infoAction()->trigger();
  InfoDialog* first = window->infoDialog();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->isVisible());
  EXPECT_FALSE(first->isModal());
  EXPECT_TRUE(first->isWindow());
  EXPECT_EQ(first->windowTitle(), "Info");
  EXPECT_EQ(first->size(), QSize(528, 300));
  EXPECT_EQ(first->palette().color(QPalette::Window), QColor(Qt::white));
  // The version label joins kProgramVersion with a fixed release note text.
  EXPECT_EQ(first->versionLabel()->text(), QString("Version ") + kProgramVersion + "    (26 August 2016)");
  const QString disclaimer = first->disclaimerLabel()->text();
  // The disclaimer must be all capitals and longer than 100 characters.
  EXPECT_EQ(disclaimer, disclaimer.toUpper());
  EXPECT_GT(disclaimer.size(), 100);

  first->close();
  // Triggering twice after a close reopens the same instance rather than making a new one.
  window->infoAction()->trigger();
  window->infoAction()->trigger();
  EXPECT_EQ(window->infoDialog(), first);
  EXPECT_TRUE(first->isVisible());
  int infoWindows = 0;
  // Only one InfoDialog may exist among the application's top-level widgets.
  for (QWidget* w : QApplication::topLevelWidgets()) infoWindows += qobject_cast<InfoDialog*>(w) != nullptr;
  EXPECT_EQ(infoWindows, 1);
}

TEST_F(WindowTest, InfoWindowClosesWithEscapeOrItsButton) {
  window->show();
  for (const char* way : {"Escape", "Close button", "Enter on the focused button"}) {
    SCOPED_TRACE(way);
    window->infoAction()->trigger();
    InfoDialog* info = window->infoDialog();
    // The dialog must be active before keys are sent, or Escape and Return would reach another
    // window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(info));
    ASSERT_TRUE(info->isVisible());
    EXPECT_EQ(info->closeButton()->text(), "Close");
    EXPECT_TRUE(info->rect().contains(info->closeButton()->geometry()));
    if (std::string(way) == "Escape") {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    } else if (std::string(way) == "Close button") {
      QTest::mouseClick(info->closeButton(), Qt::LeftButton);
    } else {
      // For the third way, the Close button must already hold focus, so Return activates it.
      ASSERT_EQ(QApplication::focusWidget(), info->closeButton());
      QTest::keyClick(info->closeButton(), Qt::Key_Return);
    }
    EXPECT_FALSE(info->isVisible());
  }
}

// Closing the main window ends the program, even with the Info window open:
// the application's event loop returns.
TEST_F(WindowTest, ClosingTheMainWindowWithInfoOpenEndsTheEventLoop) {
  // The test relies on Qt ending the event loop when the last window closes.
  ASSERT_TRUE(QApplication::quitOnLastWindowClosed());
  window->show();
  window->infoAction()->trigger();
  ASSERT_TRUE(window->infoDialog()->isVisible());
  bool timedOut = false;
  // The close is queued so that it runs inside QApplication::exec below.
  QTimer::singleShot(0, window.get(), [this] { window->close(); });
  // Should the loop go on, this ends it after a while and the test fails.
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [&] {
    timedOut = true;
    QApplication::exit(1);
  });
  guard.start(5000);
  // exec returns 0 when closing the window ends the loop. The guard's exit(1) would make it return
  // 1 and set timedOut.
  const int code = QApplication::exec();
  EXPECT_FALSE(timedOut);
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(window->infoDialog()->isVisible());
}

TEST_F(WindowTest, StatusLineShowsTheTextWhollyInItsTooltip) {
  window->SetStatus("/tmp/a.csv has been written");
  EXPECT_EQ(window->status(), "/tmp/a.csv has been written");
  EXPECT_EQ(window->statusLine()->text(), "/tmp/a.csv has been written");
  EXPECT_EQ(window->statusLine()->toolTip(), "/tmp/a.csv has been written");

  // The lines are joined with "; " in status() and with line breaks in the tooltip.
  window->SetStatusLines({"/d/a.kss: cannot be opened", "/d/b.kss: 2 frames skipped"});
  EXPECT_EQ(window->status(), "/d/a.kss: cannot be opened; /d/b.kss: 2 frames skipped");
  EXPECT_EQ(window->statusLine()->toolTip(), "/d/a.kss: cannot be opened\n/d/b.kss: 2 frames skipped");
  // The line is shown from its first character even when it is longer than the field.
  EXPECT_EQ(window->statusLine()->cursorPosition(), 0);  // shown from its start
}

// Relative luminance contrast of two colours (1 to 21; 4.5 reads well).
double Contrast(const QColor& a, const QColor& b) {
  // Each channel is made linear and the channels are weighted into a luminance. The ratio is
  // (lighter + 0.05) / (darker + 0.05). Example: black on white gives (1 + 0.05) / (0 + 0.05) =
  // 21. Grey (128, 128, 128) on (240, 240, 240) gives about (0.87 + 0.05) / (0.22 + 0.05) ≈ 3.4,
  // which passes the 3.0 bound used below.
  const auto luminance = [](const QColor& c) {
    const auto linear = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
  };
  const double la = luminance(a);
  const double lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A dark desktop palette: light text on dark grey.
QPalette DarkPalette() {
  // QPalette(button, window) builds a dark palette. The loop then lights every text role, and Base
  // and ToolTipBase are darkened.
  QPalette dark(QColor(53, 53, 53), QColor(42, 42, 42));
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::BrightText,
                                   QPalette::ToolTipText, QPalette::HighlightedText}) {
    dark.setColor(role, QColor(230, 230, 230));
  }
  dark.setColor(QPalette::Base, QColor(30, 30, 30));
  dark.setColor(QPalette::ToolTipBase, QColor(30, 30, 30));
  return dark;
}

// The layout fixes its light backgrounds; its text is fixed dark on them, so
// that a dark desktop theme leaves the window as it looks in a light one.
TEST_F(WindowTest, ReadableAndUnchangedUnderADarkPalette) {
  // Both windows get the same frame, status and connection state, so any difference between their
  // images comes from the palette.
  const auto fill = [](MainWindow& w, Session& s) {
    s.StartNewLoad();
    s.StoreFrame("2016-08-26 14:00:00.000 UTC", "1 3615 -120 21 -3 1 0 0.125 -0.5 0.75 12 -12 7");
    w.RefreshAfterLoad();
    w.SetStatus("/d/pass.kss");
    w.PollConnectionState();
  };
  fill(*window, *session);
  window->ShowInfoWindow();
  const QImage light = window->clientArea()->grab().toImage();
  const QImage lightInfo = window->infoDialog()->grab().toImage();

  // The application palette is saved and put back at the end, so the following tests run in the
  // light palette again.
  const QPalette saved = QApplication::palette();
  QApplication::setPalette(DarkPalette());
  Session darkSession;
  // The second window is built after the dark palette is set, so it takes that palette from its
  // construction on.
  MainWindow dark(darkSession, dir.path());
  fill(dark, darkSession);
  dark.ShowInfoWindow();
  const QImage inDark = dark.clientArea()->grab().toImage();
  // The two grabs must be equal pixel for pixel.
  EXPECT_TRUE(inDark == light) << "the window looks other than in a light theme";
  EXPECT_TRUE(dark.infoDialog()->grab().toImage() == lightInfo) << "the Info window looks other than in a light theme";
  // On a mismatch, both images are written out to be compared by eye.
  if (inDark != light) {
    light.save("/tmp/qz7rv_light.png");
    inDark.save("/tmp/qz7rv_dark.png");
  }

  // Text and its background, widget by widget.
  QList<QWidget*> widgets = dark.clientArea()->findChildren<QWidget*>();
  widgets.push_back(dark.menuBar());
  for (QMenu* menu : dark.menuBar()->findChildren<QMenu*>()) widgets.push_back(menu);
  widgets.push_back(dark.infoDialog());
  for (QWidget* w : dark.infoDialog()->findChildren<QWidget*>()) widgets.push_back(w);
  int checked = 0;
  for (QWidget* w : widgets) {
    SCOPED_TRACE(w->objectName().toStdString() + " (" + w->metaObject()->className() + ")");
    const QPalette& p = w->palette();
    // Line edits, among them the grey status line and the value fields, must reach a contrast of
    // 3.0 between their text and their base.
    if (qobject_cast<QLineEdit*>(w) != nullptr) {
      EXPECT_GE(Contrast(p.color(QPalette::Text), p.color(QPalette::Base)), 3.0);
    } else if (qobject_cast<QPushButton*>(w) != nullptr) {
      EXPECT_GE(Contrast(p.color(QPalette::ButtonText), p.color(QPalette::Button)), 4.5);
    } else if (qobject_cast<QLabel*>(w) != nullptr || qobject_cast<QAbstractButton*>(w) != nullptr ||
               qobject_cast<QGroupBox*>(w) != nullptr || qobject_cast<QMenuBar*>(w) != nullptr ||
               qobject_cast<QMenu*>(w) != nullptr) {
      // The layout's grey texts (state, server, status) are lighter than black, still readable.
      EXPECT_GE(Contrast(p.color(QPalette::WindowText), p.color(QPalette::Window)), 3.0);
      if (qobject_cast<QMenu*>(w) != nullptr) {
        EXPECT_GE(Contrast(p.color(QPalette::Text), p.color(QPalette::Window)), 4.5);
      }
    } else {
      // Widgets of other kinds are skipped and not counted.
      continue;
    }
    ++checked;
  }
  // More than 50 checked widgets show that the loop really covered the window, the menus and the
  // Info window.
  EXPECT_GT(checked, 50);
  QApplication::setPalette(saved);
}

TEST_F(WindowTest, FrameCounterIsDarkText) {
  EXPECT_EQ(window->frameCounter()->palette().color(QPalette::Text), QColor(0, 0, 0));
}

// ---- start-up configuration applied to the window ----

// The window runs as a user whose home and configuration directories are
// temporary: dir is the program's directory, home the user's home.
class ConfigWindowTest : public ::testing::Test {
 protected:
  // The previous values are saved in kVariables order, so TearDown can put each one back.
  void SetUp() override {
    for (const char* name : kVariables) saved_.push_back(qgetenv(name));
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(".config")));
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(home.filePath("etc-xdg")));
  }
  void TearDown() override {
    for (std::size_t i = 0; i < std::size(kVariables); ++i) {
      // A null value from qgetenv means the variable was unset. It is unset again rather than set
      // to an empty value.
      if (saved_[i].isNull()) {
        qunsetenv(kVariables[i]);
      } else {
        qputenv(kVariables[i], saved_[i]);
      }
    }
  }
  // conf.ini beside the program, or at a path below home.
  void WriteConf(const QByteArray& bytes, const QString& belowHome = {}) {
    // With no path given, the file goes beside the program in dir. Otherwise it goes below the
    // temporary home, and its directories are made first.
    const QString path = belowHome.isEmpty() ? dir.filePath("conf.ini") : home.filePath(belowHome);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  // The window reads the configuration while it is being built, so every WriteConf must come
  // before Open.
  std::unique_ptr<MainWindow> Open() { return std::make_unique<MainWindow>(session, dir.path()); }

  static constexpr const char* kVariables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"};
  QTemporaryDir dir;
  QTemporaryDir home;
  Session session;

 private:
  std::vector<QByteArray> saved_;
};

TEST_F(ConfigWindowTest, NoFileKeepsEveryDefault) {
  const auto w = Open();
  // Screenshots go to the user's pictures directory, made for them.
  EXPECT_EQ(session.ImageDirectory(), QFile::encodeName(home.filePath("Pictures")).toStdString() + "/");
  EXPECT_TRUE(QFileInfo(home.filePath("Pictures")).isDir());
  EXPECT_FALSE(w->screenshotButton()->isHidden());
  EXPECT_TRUE(w->serverLabel()->text().isEmpty());
  EXPECT_TRUE(w->remoteHost().isEmpty());
  EXPECT_EQ(w->remotePort(), 0);
  EXPECT_TRUE(w->liveReception().CaptureDirectory().empty());  // the default data directory
  EXPECT_TRUE(w->liveReception().captureEnabled());
  EXPECT_TRUE(w->liveReception().reconnects());
}

TEST_F(ConfigWindowTest, LiveReceptionKeysReachTheReception) {
  // Key case, spaces around "=" and a trailing space are all ignored. The value's case is kept for
  // the path, and "no" and "No" both switch a setting off.
  WriteConf("capture_path = /srv/Station/Caps \nCAPTURE=no\nTcp_Reconnect = No\n");
  const auto w = Open();
  EXPECT_EQ(w->liveReception().CaptureDirectory(), "/srv/Station/Caps");
  EXPECT_FALSE(w->liveReception().captureEnabled());
  EXPECT_FALSE(w->liveReception().reconnects());
}

TEST_F(ConfigWindowTest, ImagePathLeavesThePicturesDirectoryUnmade) {
  // The file sits in the user's configuration directory and has CRLF line ends. A given IMAGE_PATH
  // means Pictures is never made.
  WriteConf("IMAGE_PATH=/srv/shots/\r\n", ".config/qz7rv-decoder/conf.ini");
  Open();
  EXPECT_EQ(session.ImageDirectory(), "/srv/shots/");
  EXPECT_FALSE(QFileInfo::exists(home.filePath("Pictures")));
}

TEST_F(ConfigWindowTest, UsersFileWinsOverTheOthersAndIsReadAlone) {
  // Files are written in three places: the system directory, beside the program and in the user's
  // directory.
  WriteConf("TCP_SERVER=system\r\nTCP_PORT=3\r\n", "etc-xdg/qz7rv-decoder/conf.ini");
  WriteConf("TCP_SERVER=beside\r\nTCP_PORT=2\r\n");
  WriteConf("TCP_SERVER=user\r\n", ".config/qz7rv-decoder/conf.ini");
  const auto w = Open();
  // Only the user's file is read, so the port from the other files is not taken over. The label
  // shows the server in capitals with an empty port.
  EXPECT_EQ(w->serverLabel()->text(), "[USER:]");  // no TCP_PORT taken over from another file
  EXPECT_EQ(w->remotePort(), 0);
}

TEST_F(ConfigWindowTest, SystemFileWhenTheUserAndTheProgramHaveNone) {
  WriteConf("TCP_SERVER=system\r\nSCREENSHOT=NO\r\n", "etc-xdg/qz7rv-decoder/conf.ini");
  const auto w = Open();
  // With no user file and none beside the program, the system file is read, and the server name is
  // taken in capitals.
  EXPECT_EQ(w->remoteHost(), "SYSTEM");
  EXPECT_TRUE(w->screenshotButton()->isHidden());
}

TEST_F(ConfigWindowTest, LineFeedFileBesideTheProgramIsApplied) {
  // Comment lines and LF line ends are accepted. The server is upper-cased while the image path
  // keeps its case.
  WriteConf("# written on Linux\nImage_Path = /srv/Shots/\nscreenshot=no\nTCP_SERVER = relay\nTCP_PORT = 100\n");
  const auto w = Open();
  EXPECT_EQ(session.ImageDirectory(), "/srv/Shots/");
  EXPECT_TRUE(w->screenshotButton()->isHidden());
  EXPECT_EQ(w->serverLabel()->text(), "[RELAY:100]");
  EXPECT_EQ(w->remoteHost(), "RELAY");
  EXPECT_EQ(w->remotePort(), 100);
}

TEST_F(ConfigWindowTest, PortThatIsNoNumberShowsButKeepsThePort) {
  // The later, invalid TCP_PORT is what the label shows, "[H:ABC]", but the port in use stays 8001
  // from the earlier valid line.
  WriteConf("TCP_PORT=8001\r\nTCP_SERVER=h\r\nTCP_PORT=abc\r\nSCREENSHOT=YES\r\n");
  const auto w = Open();
  EXPECT_EQ(w->serverLabel()->text(), "[H:ABC]");
  EXPECT_EQ(w->remotePort(), 8001);
  EXPECT_FALSE(w->screenshotButton()->isHidden());
}

// What conf.ini holds that the program cannot use is in the status line at
// start-up, after the path of the file that was read; a conf.ini that is no
// file is refused there without a wait.
TEST_F(ConfigWindowTest, ProblemsShowInTheStatusLineAtStartUp) {
  const QString beside = dir.filePath("conf.ini");
  struct Case {
    const char* what;
    std::function<void()> make;
    QString status;
  };
  // The FIFO is opened read-write and non-blocking, so the call does not wait for a reader. The
  // descriptor stays open until the end, so the FIFO always has a writer.
  int fifoWriter = -1;
  const std::vector<Case> cases = {
      {"good file", [&] { WriteConf("TCP_SERVER=relay\r\nTCP_PORT=8001\r\n"); }, ""},
      {"port out of range", [&] { WriteConf("TCP_SERVER=relay\r\nTCP_PORT=99999\r\n"); },
       beside + ": TCP_PORT=99999 is not a port"},
      {"two problems", [&] { WriteConf("TCP_PROT=8001\r\nTCP_SERVER=\r\n"); },
       beside + ": TCP_PROT=8001 is not a setting; " + beside + ": TCP_SERVER= names no server"},
      {"link to /dev/zero", [&] { ASSERT_TRUE(QFile::link("/dev/zero", beside)); }, beside + ": not a regular file"},
      {"FIFO with a writer that never closes",
       [&] {
         ASSERT_EQ(::mkfifo(QFile::encodeName(beside).constData(), 0600), 0);
         fifoWriter = ::open(QFile::encodeName(beside).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
         ASSERT_GE(fifoWriter, 0);
       },
       beside + ": not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The file or link from the previous case is removed first, so each case starts with no
    // conf.ini beside the program.
    QFile::remove(beside);
    c.make();
    const auto w = Open();
    EXPECT_EQ(w->status(), c.status);
  }
  ::close(fifoWriter);
}

// conf.ini's problems stay in the status line after a load or a command
// has put its text there, after that text, for as long as the program runs;
// the tooltip holds every text, one a line, and on a line too long for the
// field the command's texts give way to "…". Ticking TCP with a port that
// is none says so as well.
TEST_F(ConfigWindowTest, ProblemsStayInTheStatusLine) {
  WriteConf("TCP_SERVER=relay\r\nTCP_PORT=99999\r\n");
  const auto w = Open();
  const QString problem = dir.filePath("conf.ini") + ": TCP_PORT=99999 is not a port";
  // With nothing else to show, the status is the problem alone.
  EXPECT_EQ(w->status(), problem);
  EXPECT_EQ(w->statusLine()->toolTip(), problem);
  w->SetStatus("/d/pass.kss");
  // A command's text goes before the problem.
  EXPECT_EQ(w->status(), "/d/pass.kss; " + problem);
  EXPECT_EQ(w->statusLine()->toolTip(), "/d/pass.kss\n" + problem);
  w->SetStatusLines({"/d/a.kss: no QZ7RV frames", "/d/b.kss: 2 frames skipped"});
  EXPECT_EQ(w->statusLine()->toolTip(), "/d/a.kss: no QZ7RV frames\n/d/b.kss: 2 frames skipped\n" + problem);
  // Too long for the field: the command's texts give way, marked by "…";
  // the problem shows whole.
  EXPECT_TRUE(w->statusLine()->text().contains(QChar(0x2026))) << w->statusLine()->text().toStdString();
  // The problem stays whole at the end of the line while the command's texts are shortened.
  EXPECT_TRUE(w->statusLine()->text().endsWith(problem)) << w->statusLine()->text().toStdString();
  EXPECT_LE(QFontMetrics(w->statusLine()->font()).horizontalAdvance(w->statusLine()->text()),
            LineEditTextWidth(w->statusLine()));
  // With port 99999 no server can be used, so the click leaves the box unchecked and puts its own
  // text before the problem.
  w->tcpBox()->click();
  EXPECT_FALSE(w->tcpBox()->isChecked());
  EXPECT_EQ(w->status(), "no TCP server configured; " + problem);
  // The server label's tooltip still shows the port as it was written.
  EXPECT_TRUE(w->serverLabel()->toolTip().contains("[RELAY:99999]"));
  // An empty command text leaves the problem alone on the line.
  w->SetStatus("");
  EXPECT_EQ(w->status(), problem);
}

// Every control and every text the window shows has a name for a screen
// reader, and every control a tooltip.
TEST_F(WindowTest, EveryControlHasATooltipAndAnAccessibleName) {
  LoadNumbered(3);
  window->RefreshAfterLoad();
  std::vector<QWidget*> controls{window->tcpBox(),          window->connectionLamp(), window->connectionStateLabel(),
                                 window->serverLabel(),     window->timeLabel(),      window->chart(),
                                 window->barsBox(),         window->screenshotButton(), window->frameScroller()};
  for (int i = 0; i < kChannelCount; ++i) controls.push_back(window->channelSelector(i));
  std::vector<QWidget*> shown{window->statusLine(), window->frameCounter(), window->chartFrame()};
  for (int i = 0; i < kChannelCount; ++i) shown.push_back(window->valueField(i));
  // kUnitLabels gives the number of channels that have a unit label.
  for (int i = 0; i < MainWindow::kUnitLabels; ++i) shown.push_back(window->unitLabel(i));
  // The connection state is polled once before the tooltips and names are read.
  window->PollConnectionState();
  for (QWidget* w : controls) {
    SCOPED_TRACE(w->objectName().toStdString());
    EXPECT_FALSE(w->toolTip().isEmpty());
    // Controls are also checked for an accessible name, together with the texts shown.
    shown.push_back(w);
  }
  for (QWidget* w : shown) {
    SCOPED_TRACE(w->objectName().toStdString());
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(a->text(QAccessible::Name).isEmpty());
  }
  // A value field is named after its channel's caption as it reads now.
  EXPECT_EQ(window->valueField(1)->accessibleName(), "Battery value");
  // The sixth value is 0, so this frame is in detumble mode, and channel 7's value field and unit
  // label take the name Deriv. Mag X.
  Load(1, [](int) { return std::string("0 0 0 0 0 0 0 5 5 5"); });  // detumble mode
  window->RefreshAfterLoad();
  EXPECT_EQ(window->valueField(7)->accessibleName(), "Deriv. Mag X value");
  EXPECT_EQ(window->unitLabel(7)->accessibleName(), "Deriv. Mag X unit");
}

}  // namespace
}  // namespace qz7rv
