/*
 * Lays out HomeView at the size of the open notch and checks which of its three columns show, how
 * they share the width and what they do to the Monitor. Visibility is driven through the settings
 * store, which the view follows while it is open. The note tile and the focus column are then used
 * as a person would, by clicks and by accessible names, and the result is read from the monitor.
 */
#include "ui/tabs/HomeView.h"
#include "ui/tabs/MusicColumn.h"

#include "core/Settings.h"
#include "core/SettingsKey.h"
#include "model/Monitor.h"
#include "ui/tabs/HomeFocusColumn.h"
#include "ui/tabs/HomeNoteTile.h"

#include "Accessible.h"
#include "FakePasteboard.h"
#include "QuietMonitor.h"
#include "Render.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace kovra {
namespace {

// The open notch's content area while Home shows: the 760 wide open shape less 30 on each side.
constexpr QSize kContentArea(700, 170);

// The view is declared last and so destroyed first, before the monitor and the settings it was
// built on.
class HomeViewTest : public ::testing::Test {
protected:
    HomeViewTest()
    {
        monitor = std::make_unique<Monitor>(store, test::quietMonitorOptions(nullptr, pasteboard));
        view = std::make_unique<HomeView>(*monitor);
        view->resize(kContentArea);
        view->show();
        settle();
    }

    // Showing or hiding a column leaves the layout to be redone. Activating it here makes the
    // geometry current before a test reads widths and positions.
    void settle()
    {
        QApplication::processEvents();
        view->layout()->activate();
    }

    void showColumns(bool music, bool focus, bool notes)
    {
        store.setValue(SettingsKey::showNowPlaying, music);
        store.setValue(SettingsKey::showPomodoro, focus);
        store.setValue(SettingsKey::showNotes, notes);
        settle();
    }

    QTemporaryDir dir;
    Settings store{dir.filePath("KovraMonitor.conf")};
    std::shared_ptr<test::FakePasteboard> pasteboard = std::make_shared<test::FakePasteboard>();
    std::unique_ptr<Monitor> monitor;
    std::unique_ptr<HomeView> view;
};

TEST_F(HomeViewTest, ColumnsDividersAndWidthsFollowTheThreeSettings)
{
    // The note tile is held to 190 just when the music column is there to take the rest. Beside
    // the focus column or alone it stretches instead.
    const struct Case {
        const char* name;
        bool music, focus, notes;
        int dividers;
        bool noteAtMost190;  // else the tile takes what the other columns leave
    } cases[] = {
        {"all three", true, true, true, 2, true},
        {"music and focus", true, true, false, 1, false},
        {"music and notes", true, false, true, 1, true},
        {"focus and notes", false, true, true, 1, false},
        {"music only", true, false, false, 0, false},
        {"focus only", false, true, false, 0, false},
        {"notes only", false, false, true, 0, false},
        {"none", false, false, false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        showColumns(c.music, c.focus, c.notes);
        EXPECT_EQ(view->musicColumn()->isVisible(), c.music);
        EXPECT_EQ(view->focusColumn()->isVisible(), c.focus);
        EXPECT_EQ(view->noteTile()->isVisible(), c.notes);
        EXPECT_EQ(view->shownDividers().size(), c.dividers);
        EXPECT_EQ(view->allOffMessage()->isVisible(), !c.music && !c.focus && !c.notes);
        if (c.focus) {
            EXPECT_EQ(view->focusColumn()->width(), 150);
        }
        if (c.notes) {
            const int tile = view->noteTile()->width();
            if (c.noteAtMost190) {
                EXPECT_LE(tile, 190);
                EXPECT_GE(tile, 150);
            } else {
                // Everything the focus column (and its divider) leaves.
                const int others = c.focus ? 150 + 2 * HomeView::kSpacing + 1 : 0;
                EXPECT_EQ(tile, kContentArea.width() - others);
            }
        }
        if (c.music) {
            // All the free width.
            int others = 0;
            if (c.focus)
                others += 150 + 2 * HomeView::kSpacing + 1;
            if (c.notes)
                others += view->noteTile()->width() + 2 * HomeView::kSpacing + 1;
            // The tile's width may lie anywhere from 150 to 190, so the measured one is
            // subtracted. This way the sum must come to exactly 700 whichever width the layout
            // chose.
            EXPECT_EQ(view->musicColumn()->width(), kContentArea.width() - others);
        }
        // Dividers sit between columns, in order.
        QList<QWidget*> columns;
        // Left to right, as the columns appear. Divider i belongs between shown columns i and i +
        // 1, so with focus hidden the one divider is checked against music and notes.
        for (QWidget* column : {static_cast<QWidget*>(view->musicColumn()), static_cast<QWidget*>(view->focusColumn()),
                                static_cast<QWidget*>(view->noteTile())})
            if (column->isVisible())
                columns << column;
        for (qsizetype i = 0; i < view->shownDividers().size(); ++i) {
            QWidget* divider = view->shownDividers()[i];
            EXPECT_GT(divider->x(), columns[i]->geometry().right());
            EXPECT_LT(divider->x(), columns[i + 1]->x());
        }
    }
}

TEST_F(HomeViewTest, AllColumnsOffSaysSoAcrossTheWholeWidth)
{
    showColumns(false, false, false);
    QLabel* message = view->allOffMessage();
    EXPECT_EQ(message->text(), "Every Home column is off. Turn one on in Settings.");
    EXPECT_EQ(message->width(), kContentArea.width());
    EXPECT_EQ(message->textFormat(), Qt::PlainText);
}

TEST_F(HomeViewTest, AFocusColumnAloneSitsInTheMiddle)
{
    showColumns(false, true, false);
    const QRect column = view->focusColumn()->geometry();
    // 150 pixels centred in 700 start at 275 and end at 424, and QRect rounds their centre to 349.
    // The tolerance covers that rounding.
    EXPECT_NEAR(column.center().x(), kContentArea.width() / 2, 2);
}

TEST_F(HomeViewTest, TheNoteTileShowsTheNoteAndLeadsToTheNotesTab)
{
    HomeNoteTile* tile = view->noteTile();
    EXPECT_EQ(tile->shownLines(), QStringList{"Nothing written yet"});
    // No settle() follows, so the tile has to take over the note as soon as the model changes.
    monitor->setNote(QStringLiteral("Buy milk\n<b>not bold</b>"));
    EXPECT_EQ(tile->shownLines(), (QStringList{"Buy milk", "<b>not bold</b>"}));

    // Starting from another tab makes the switch to Notes visible.
    monitor->setTab(NotchTab::stats);
    ASSERT_TRUE(test::pressAccessible(*view, "Notes"));
    EXPECT_EQ(monitor->tab(), NotchTab::notes);

    // A click anywhere on the tile does the same.
    monitor->setTab(NotchTab::home);
    test::click(*tile, QPoint(tile->width() - 3, tile->height() - 3));
    EXPECT_EQ(monitor->tab(), NotchTab::notes);
}

TEST_F(HomeViewTest, TheFocusColumnDrivesTheModelsTimer)
{
    // The button is found by its current name, so the press on "Pause" also shows that "Start" was
    // renamed once the timer ran.
    ASSERT_TRUE(test::pressAccessible(*view, "Start"));
    EXPECT_TRUE(monitor->pomodoro().isRunning());
    ASSERT_TRUE(test::pressAccessible(*view, "Pause"));
    EXPECT_FALSE(monitor->pomodoro().isRunning());
    ASSERT_TRUE(test::pressAccessible(*view, "Skip"));
    EXPECT_EQ(monitor->pomodoro().phase(), PomodoroPhase::shortBreak);
    ASSERT_TRUE(test::pressAccessible(*view, "Reset"));
    // Reset stays in the phase and restores its length: after the skip that is the short break, 5
    // minutes or 300 seconds, and not the 1500 of a focus phase.
    EXPECT_EQ(monitor->pomodoro().remaining(), 300);
}

}  // namespace
}  // namespace kovra
