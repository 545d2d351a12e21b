/*
 * Drives the notch tab with synthetic mouse, key and wheel events and checks the result in the
 * settings store or on the widgets. Much of it is about the order editor, where each tab has a row
 * with a handle and a toggle, and an icon in a strip; both can be dragged to change one stored
 * order. The remaining tests cover which controls are disabled by which settings, and the ranges,
 * labels and wheel handling of the steppers. Animated changes are awaited, while the store is read
 * directly after the event.
 */
#include "core/Settings.h"
#include "core/SettingsKey.h"
#include "ui/settings/NotchSettingsTab.h"
#include "ui/settings/Stepper.h"
#include "ui/settings/TabOrderEditor.h"

#include "WaitFor.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace kovra {
namespace {

using T = NotchTab;

class NotchSettingsTabTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    Settings store{dir.filePath("KovraMonitor.conf")};
    // Declared after the store it refers to, so it is destroyed first.
    std::unique_ptr<NotchSettingsTab> tab;

    void SetUp() override
    {
        SettingsKey::registerDefaults(store);
        tab = std::make_unique<NotchSettingsTab>(store);
        // The tests read positions and map points to the screen, so the tab needs a real size and
        // must be shown to be laid out.
        tab->resize(480, 900);
        tab->show();
    }
    TabOrderEditor& editor() { return *tab->tabOrderEditor(); }

    // A press, moves along `path` (offsets from the press, in points) and a release, as the pointer does.
    void drag(QWidget* source, const QList<QPointF>& path)
    {
        // Starts in the middle of the source. Offsets in the path count from the press and not
        // from the previous move, so {0, 5}, {0, 12} ends 12 points down, not 17.
        const QPointF local(source->width() / 2.0, source->height() / 2.0);
        const QPointF start = source->mapToGlobal(local);
        QMouseEvent press(QEvent::MouseButtonPress, local, start, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(source, &press);
        QPointF last = start;
        for (const QPointF& offset : path) {
            last = start + offset;
            // The local point is worked out anew for each move, because the source itself may have
            // been moved by the reordering. A move carries no button of its own, only the left one
            // as held down.
            QMouseEvent move(QEvent::MouseMove, source->mapFromGlobal(last), last, Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QCoreApplication::sendEvent(source, &move);
        }
        // Released where the last move ended. The held buttons are empty here, since Qt reports
        // the state after the release.
        QMouseEvent release(QEvent::MouseButtonRelease, source->mapFromGlobal(last), last, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(source, &release);
    }
};

TEST_F(NotchSettingsTabTest, ListShowsAllTabsInTheStoredOrder)
{
    // Sorts the tabs by the height at which their rows stand, so it tells what is on screen and
    // not what the store says.
    const auto rowOrder = [&] {
        const auto all = NotchTab::allCases();
        QList<NotchTab> tabs(all.begin(), all.end());
        std::sort(tabs.begin(), tabs.end(), [&](NotchTab a, NotchTab b) { return editor().row(a)->y() < editor().row(b)->y(); });
        return tabs;
    };
    EXPECT_EQ(rowOrder(), (QList<NotchTab>{T::home, T::stats, T::pomodoro, T::shelf, T::clipboard, T::notes}));
    EXPECT_EQ(editor().toggle(T::stats)->text(), "Stats (CPU, GPU, RAM, temperature)");
    // The unknown word is skipped, and the tabs that are not named follow in their default order:
    // notes, home, then stats, pomodoro, shelf and clipboard.
    store.setValue(SettingsKey::tabOrder, "notes,bogus,home");
    EXPECT_TRUE(test::waitFor([&] {
        return rowOrder() == QList<NotchTab>{T::notes, T::home, T::stats, T::pomodoro, T::shelf, T::clipboard};
    }));
    // Opening the tab and toggling tabs never writes the order.
    Settings fresh(dir.filePath("other.conf"));
    SettingsKey::registerDefaults(fresh);
    NotchSettingsTab other(fresh);
    other.tabOrderEditor()->toggle(T::shelf)->click();
    // An invalid value means that the key was never written; registering the defaults does not
    // give it one either.
    EXPECT_FALSE(fresh.value(SettingsKey::tabOrder).isValid());
}

TEST_F(NotchSettingsTabTest, DraggingAHandleReordersAsThePointerMoves)
{
    drag(editor().handle(T::home), {{0, 5}, {0, 12}, {0, 30}, {0, 50}, {0, 70}});
    // Home ends 70 points down, two places below its start, so stats and pomodoro now come before
    // it.
    EXPECT_EQ(store.stringValue(SettingsKey::tabOrder), "stats,pomodoro,home,shelf,clipboard,notes");
    EXPECT_FALSE(editor().draggingRow().has_value());

    // 16 points is less than half a row: nothing moves, nothing is written.
    store.remove(SettingsKey::tabOrder);
    // Past the first few points a drag is under way, but the way to the next place is not yet half
    // done.
    drag(editor().handle(T::home), {{0, 12}, {0, 16}});
    EXPECT_FALSE(store.value(SettingsKey::tabOrder).isValid());
    // Past the last row stops at the last place.
    drag(editor().handle(T::stats), {{0, 20}, {0, 400}});
    // The order was unset, so the drag starts from the default one. Going 400 points down takes
    // stats to the end and no further.
    EXPECT_EQ(store.stringValue(SettingsKey::tabOrder), "home,pomodoro,shelf,clipboard,notes,stats");
}

TEST_F(NotchSettingsTabTest, DraggingAnIconSkipsHiddenTabs)
{
    store.setValue(SettingsKey::showStats, false);
    // The icon shrinks and fades away, and takes no drag meanwhile.
    TabOrderEditor::DragSource* stats = editor().icon(T::stats);
    // Read straight after the setting changed, before the icon has gone, so a fading icon already
    // lets the mouse through.
    EXPECT_TRUE(stats->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(test::waitFor([&] { return !stats->isVisible(); }));
    EXPECT_EQ(stats->appearance(), 0);
    // Only the icon goes. The row stays, as its toggle is the way to turn the tab on again.
    EXPECT_TRUE(editor().row(T::stats)->isVisible());
    drag(editor().icon(T::home), {{12, 0}, {40, 0}, {64, 0}});
    // Icons stand 32 points apart, so 64 points are two places. Among the shown icons home passes
    // pomodoro and shelf; hidden stats is not counted as a place and keeps its position before
    // pomodoro in the stored order.
    EXPECT_EQ(store.stringValue(SettingsKey::tabOrder), "stats,pomodoro,shelf,home,clipboard,notes");
}

TEST_F(NotchSettingsTabTest, AnIconTurnedOnGrowsInAtItsPlaceAndTheOthersSpringAside)
{
    store.setValue(SettingsKey::showStats, false);
    TabOrderEditor::DragSource* stats = editor().icon(T::stats);
    TabOrderEditor::DragSource* notes = editor().icon(T::notes);
    ASSERT_TRUE(test::waitFor([&] { return !stats->isVisible(); }));
    // Waits until the strip is at rest. Without stats, notes is the fifth icon, at index 4: 12 + 4
    // * 32 = 140.
    ASSERT_TRUE(test::waitFor([&] { return notes->x() == 12 + 4 * 32; }));

    store.setValue(SettingsKey::showStats, true);
    // No wait here: the icon has to be visible as soon as the setting is stored, with its growth
    // still to come.
    EXPECT_TRUE(stats->isVisible());
    EXPECT_LT(stats->appearance(), 1);
    // Stats is second in the order, at index 1, so it stands at 44.
    EXPECT_EQ(stats->x(), 12 + 1 * 32);  // in place at once, never sliding in from elsewhere
    EXPECT_FALSE(stats->testAttribute(Qt::WA_TransparentForMouseEvents));
    // The icons after it move one place right.
    EXPECT_TRUE(test::waitFor([&] { return stats->appearance() == 1 && notes->x() == 12 + 5 * 32; }));
}

TEST_F(NotchSettingsTabTest, HandlesShowAnOpenHandAndArrowKeysMoveOnePlace)
{
    EXPECT_EQ(editor().handle(T::shelf)->cursor().shape(), Qt::OpenHandCursor);
    EXPECT_EQ(editor().icon(T::shelf)->cursor().shape(), Qt::OpenHandCursor);
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    // Up on a handle swaps shelf with pomodoro, the row above it.
    QCoreApplication::sendEvent(editor().handle(T::shelf), &up);
    EXPECT_EQ(store.stringValue(SettingsKey::tabOrder), "home,stats,shelf,pomodoro,clipboard,notes");
    QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    QCoreApplication::sendEvent(editor().icon(T::home), &left);
    // Home is already the first icon, so Left has nowhere to take it and the order stays as it
    // was.
    EXPECT_EQ(store.stringValue(SettingsKey::tabOrder), "home,stats,shelf,pomodoro,clipboard,notes");
}

TEST_F(NotchSettingsTabTest, TheLastEnabledTabCannotBeTurnedOff)
{
    // Five of the six tabs are turned off, which leaves notes as the last one on.
    for (NotchTab t : {T::home, T::stats, T::pomodoro, T::shelf, T::clipboard})
        editor().toggle(t)->click();
    EXPECT_FALSE(store.boolValue(SettingsKey::showClipboard));
    EXPECT_TRUE(editor().toggle(T::notes)->isChecked());
    // Locked by being disabled while still checked. The tabs that are off stay enabled, or there
    // would be no way out of this state.
    EXPECT_FALSE(editor().toggle(T::notes)->isEnabled());
    EXPECT_TRUE(editor().toggle(T::home)->isEnabled());
    // With home on again two tabs are enabled, so either may be turned off and notes is unlocked.
    editor().toggle(T::home)->click();
    EXPECT_TRUE(editor().toggle(T::notes)->isEnabled());
    EXPECT_TRUE(editor().toggle(T::home)->isEnabled());
}

TEST_F(NotchSettingsTabTest, DisabledConditionsFollowTheirSettings)
{
    QCheckBox* nowPlaying = tab->toggle(SettingsKey::showNowPlaying);
    store.setValue(SettingsKey::showHome, false);
    // One of home and stats is enough to keep this toggle usable; it is disabled only when both
    // are off.
    EXPECT_TRUE(nowPlaying->isEnabled());
    store.setValue(SettingsKey::showStats, false);
    EXPECT_FALSE(nowPlaying->isEnabled());
    // Being disabled does not change the setting, so the choice is still there when a tab comes
    // back.
    EXPECT_TRUE(nowPlaying->isChecked());

    store.setValue(SettingsKey::showPomodoro, false);
    EXPECT_FALSE(tab->stepper(SettingsKey::focusMinutes)->isEnabled());
    EXPECT_FALSE(tab->toggle(SettingsKey::pomodoroAutoStart)->isEnabled());

    store.setValue(SettingsKey::batteryAlerts, false);
    EXPECT_FALSE(tab->stepper(SettingsKey::lowBattery)->isEnabled());
    EXPECT_FALSE(tab->stepper(SettingsKey::highBattery)->isEnabled());
    // The temperature limit follows its own alert toggle and not the battery one.
    EXPECT_TRUE(tab->stepper(SettingsKey::tempLimit)->isEnabled());
    tab->toggle(SettingsKey::tempAlerts)->click();
    EXPECT_FALSE(store.boolValue(SettingsKey::tempAlerts));
    EXPECT_FALSE(tab->stepper(SettingsKey::tempLimit)->isEnabled());
}

TEST_F(NotchSettingsTabTest, SteppersKeepTheirRangesStepsAndLabels)
{
    struct Case {
        QString key;
        int minimum, maximum, step;
        const char* label;  // at the default value
    };
    const Case cases[] = {
        {SettingsKey::focusMinutes, 5, 90, 5, "Focus 25 min"},
        {SettingsKey::shortBreakMinutes, 1, 30, 1, "Short break 5 min"},
        {SettingsKey::longBreakMinutes, 5, 60, 5, "Long break 15 min"},
        {SettingsKey::pomodoroRounds, 2, 8, 1, "Long break after 4 sessions"},
        {SettingsKey::lowBattery, 5, 50, 5, "Low battery at 20%"},
        {SettingsKey::highBattery, 50, 100, 5, "Unplug reminder at 80%"},
        {SettingsKey::tempLimit, 60, 105, 5, "Alert at 90°C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        Stepper* stepper = tab->stepper(c.key);
        ASSERT_NE(stepper, nullptr);
        // The label is read before any stepping, as it names the default value. It is decoded from
        // UTF-8 because of the degree sign.
        EXPECT_EQ(stepper->label(), QString::fromUtf8(c.label));
        EXPECT_EQ(stepper->accessibleName(), QString::fromUtf8(c.label));
        EXPECT_EQ(stepper->singleStep(), c.step);
        // Far more steps than any range holds, so the value must stop at the end: focus goes from
        // 25 to 90, and then down to 5.
        stepper->stepBy(1000);
        EXPECT_EQ(store.intValue(c.key), c.maximum);
        stepper->stepBy(-1000);
        EXPECT_EQ(store.intValue(c.key), c.minimum);
    }
}

TEST_F(NotchSettingsTabTest, TheWheelStepsAStepperOnlyOnceItHasTheKeyboard)
{
    Stepper* focus = tab->stepper(SettingsKey::focusMinutes);
    // Accepted or not: an ignored wheel goes on to the scrolling page.
    const auto wheelDown = [focus] {
        const QPointF local(focus->width() / 2.0, focus->height() / 2.0);
        // An angle delta of -120 is one notch of an ordinary wheel, turned down.
        QWheelEvent wheel(local, focus->mapToGlobal(local), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(focus, &wheel);
        return wheel.isAccepted();
    };

    EXPECT_FALSE(wheelDown());
    // The wheel was over the stepper, but without focus it must neither change the value nor keep
    // the event from the page.
    EXPECT_EQ(store.intValue(SettingsKey::focusMinutes), 25);

    tab->activateWindow();
    // A widget gets the keyboard focus only in the active window, so the window is made active
    // first. Focus may arrive later, hence the wait.
    QApplication::setActiveWindow(tab.get());
    focus->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(test::waitFor([&] { return focus->hasFocus(); }));
    EXPECT_TRUE(wheelDown());
    // One notch is one step of 5, from 25 to 20.
    EXPECT_EQ(store.intValue(SettingsKey::focusMinutes), 20);
}

}  // namespace
}  // namespace kovra
