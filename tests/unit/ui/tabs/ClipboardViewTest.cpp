/*
 * Runs a ClipboardView on a Monitor with a fake pasteboard and checks both directions between
 * them. Clips and the expanded flag are set on the monitor, settle() lets the view catch up, and
 * the widgets are then read back. In the other direction, clicks and context menu actions on the
 * rows must end up on the pasteboard or in the monitor's history. The rows come from ClipList,
 * which makes them for the visible part of the history, so the tests look them up again after a
 * change.
 */
#include "ui/tabs/ClipboardView.h"

#include "core/Settings.h"
#include "model/Monitor.h"
#include "ui/looks/PillButton.h"
#include "ui/looks/SymbolLabel.h"
#include "ui/tabs/ClipCard.h"
#include "ui/tabs/ClipList.h"

#include "FakePasteboard.h"
#include "QuietMonitor.h"
#include "Render.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace kovra {
namespace {

// The open notch's content area, and the taller one while the history is expanded.
constexpr QSize kContentArea(700, 170);

// The text doubles as the id, so two clips with the same text count as the same entry when one is
// deleted.
ClipItem textClip(const QString& text)
{
    ClipItem item;
    item.id = text;
    item.text = text;
    return item;
}

// The clips are numbered from 0 in list order: texts(3) gives "copy 0", "copy 1" and "copy 2",
// with "copy 0" in the top row.
QList<ClipItem> texts(int count, const QString& stem = QStringLiteral("copy "))
{
    QList<ClipItem> clips;
    for (int i = 0; i < count; ++i)
        clips << textClip(stem + QString::number(i));
    return clips;
}

// Looks through the application's top-level widgets, since the view hands out no pointer to its
// menu. Gives the first visible menu, or null when none is open.
QMenu* openMenu()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* menu = qobject_cast<QMenu*>(widget); menu && menu->isVisible())
            return menu;
    return nullptr;
}

// The text must match exactly. Without a match the result is null, and the tests trigger the
// result without checking it.
QAction* menuItem(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

// Members are destroyed in reverse order of declaration, so the view goes before the monitor it
// refers to, and the monitor before its settings and their directory. Keep that order when adding
// a member.
class ClipboardViewTest : public ::testing::Test {
protected:
    ClipboardViewTest()
    {
        monitor = std::make_unique<Monitor>(store, test::quietMonitorOptions(nullptr, pasteboard));
        view = std::make_unique<ClipboardView>(*monitor);
        view->resize(kContentArea);
        view->show();
        settle();
    }

    // A test that stops at a failed assertion can leave its menu open. This body runs before the
    // members are destroyed, so the menu closes while the view and the monitor still exist.
    ~ClipboardViewTest() override
    {
        if (QMenu* menu = openMenu())
            menu->close();
    }

    void settle() { QApplication::processEvents(); }

    QStringList rowLines() const
    {
        QStringList lines;
        for (const ClipCard* row : view->list()->rows())
            lines << row->line();
        return lines;
    }

    // Opens the row's context menu as a right click would.
    QMenu* contextMenu(ClipCard* row)
    {
        // The event carries the row's centre twice, in the row's own coordinates and in the
        // screen's, as a real right click does. sendEvent delivers it at once and comes back with
        // the menu still open, which is why openMenu() can find it afterwards.
        QContextMenuEvent event(QContextMenuEvent::Mouse, row->rect().center(), row->mapToGlobal(row->rect().center()));
        QApplication::sendEvent(row, &event);
        settle();
        return openMenu();
    }

    QTemporaryDir dir;
    Settings store{dir.filePath("KovraMonitor.conf")};
    std::shared_ptr<test::FakePasteboard> pasteboard = std::make_shared<test::FakePasteboard>();
    std::unique_ptr<Monitor> monitor;
    std::unique_ptr<ClipboardView> view;
};

TEST_F(ClipboardViewTest, TheHeaderAndTheRowsFollowTheCountAndTheExpandedFlag)
{
    struct Case {
        int count;
        bool expanded;
        QString title;
        std::optional<QString> expandText;  // absent: no expand button
        QString expandSymbol;
        bool clear;
        int rows;
    };
    // Three rows is the folded limit, so the expand button appears from the fourth clip on. With 3
    // clips the flag changes nothing; with 4 it decides between three rows and "Show less" with
    // four.
    const Case cases[] = {
        {0, false, "Clipboard", std::nullopt, {}, false, 0},
        {0, true, "Clipboard", std::nullopt, {}, false, 0},
        {1, false, "1 copied", std::nullopt, {}, true, 1},
        {3, false, "3 copied", std::nullopt, {}, true, 3},
        {3, true, "3 copied", std::nullopt, {}, true, 3},
        {4, false, "4 copied", QStringLiteral("Show all"), "chevron.down", true, 3},
        {4, true, "4 copied", QStringLiteral("Show less"), "chevron.up", true, 4},
        {12, false, "12 copied", QStringLiteral("Show all"), "chevron.down", true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString() + (c.expanded ? " expanded" : " folded"));
        monitor->setClips(texts(c.count));
        // The monitor and the view are shared by the cases, so the flag is set again for each one
        // instead of being carried over from the case before.
        monitor->setClipsExpanded(c.expanded);
        settle();
        EXPECT_EQ(view->title()->text(), c.title);
        EXPECT_EQ(view->expandButton()->isVisible(), c.expandText.has_value());
        if (c.expandText) {
            EXPECT_EQ(view->expandButton()->text(), *c.expandText);
            EXPECT_EQ(view->expandButton()->symbol(), c.expandSymbol);
        }
        EXPECT_EQ(view->clearButton()->isVisible(), c.clear);
        EXPECT_EQ(view->emptyLabel()->isVisible(), c.count == 0);
        EXPECT_EQ(view->list()->isVisible(), c.count > 0);
        const QStringList expected = [&] {
            QStringList lines;
            // first() must not ask for more than the list holds, hence the minimum: 12 folded
            // clips give "copy 0" to "copy 2", 1 clip gives just itself, and 0 clips give no
            // lines.
            for (const ClipItem& clip : texts(c.count).first(std::min(c.count, c.expanded ? c.count : 3)))
                lines << *clip.text;
            return lines;
        }();
        EXPECT_EQ(rowLines(), expected);
    }
    monitor->setClips({});
    settle();
    EXPECT_EQ(view->emptyLabel()->text(), "Copied text and images show up here");
    EXPECT_EQ(view->emptyLabel()->symbol(), "doc.on.clipboard");
}

TEST_F(ClipboardViewTest, ShowAllMakesTheOpenNotchTallAndClearFoldsItBack)
{
    monitor->setTab(NotchTab::clipboard);
    monitor->setHovering(true);
    // Four clips is the smallest history with an expand button to click.
    monitor->setClips(texts(4));
    settle();
    EXPECT_FALSE(monitor->isTall());
    test::click(*view->expandButton(), view->expandButton()->rect().center());
    settle();
    EXPECT_TRUE(monitor->clipsExpanded());
    EXPECT_TRUE(monitor->isTall());
    EXPECT_EQ(view->expandButton()->text(), "Show less");
    EXPECT_EQ(rowLines().size(), 4);

    // Clearing has to reset the expanded flag as well as the list, or the notch would stay tall
    // around an empty history.
    test::click(*view->clearButton(), view->clearButton()->rect().center());
    settle();
    EXPECT_TRUE(monitor->clips().isEmpty());
    EXPECT_FALSE(monitor->clipsExpanded());
    EXPECT_FALSE(monitor->isTall());
    EXPECT_EQ(view->title()->text(), "Clipboard");
    EXPECT_FALSE(view->clearButton()->isVisible());
    EXPECT_FALSE(view->expandButton()->isVisible());
    EXPECT_TRUE(view->emptyLabel()->isVisible());
}

TEST_F(ClipboardViewTest, AClickCopiesTheRowBackAndTheMenuCopiesOrDeletesIt)
{
    monitor->setClips(texts(4));
    monitor->setClipsExpanded(true);
    settle();
    ClipCard* second = view->list()->rows().at(1);
    EXPECT_EQ(second->toolTip(), "Click to copy");
    test::click(*second, second->rect().center());
    EXPECT_EQ(pasteboard->text(), std::optional<QString>("copy 1"));

    // The row at index 2 is "copy 2" whether or not the first copy back has been read yet: moving
    // "copy 1" to the front gives 1, 0, 2, 3 and leaves that place alone.
    QMenu* menu = contextMenu(view->list()->rows().at(2));
    ASSERT_NE(menu, nullptr);
    QStringList items;
    for (QAction* action : menu->actions())
        items << action->text();
    EXPECT_EQ(items, (QStringList{"Copy", "Delete"}));
    // The pointer may leave the notch for the menu: the notch stays open meanwhile.
    EXPECT_TRUE(monitor->pinned());
    menuItem(menu, "Copy")->trigger();
    menu->close();
    settle();
    EXPECT_FALSE(monitor->pinned());
    EXPECT_EQ(pasteboard->text(), std::optional<QString>("copy 2"));

    // Deleting while expanded: three rows, no expand button, and the history stays expanded.
    menu = contextMenu(view->list()->rows().at(0));
    ASSERT_NE(menu, nullptr);
    // The menu closes before its action fires, the reverse of the Copy case above, so deleting
    // must not depend on the menu being open. Events run only after the trigger, while the action
    // is known to exist.
    menu->close();
    menuItem(menu, "Delete")->trigger();
    settle();
    // Each copy back, once read, moved its row to the front: "copy 2", the newest, is the one deleted.
    EXPECT_EQ(rowLines(), (QStringList{"copy 1", "copy 0", "copy 3"}));
    EXPECT_FALSE(view->expandButton()->isVisible());
    EXPECT_TRUE(monitor->clipsExpanded());
}

TEST_F(ClipboardViewTest, DeleteRemovesEveryEntryWithTheRowsId)
{
    // Both twins have the id "same". Deleting the third row therefore takes the first one with it,
    // and "other" is left.
    ClipItem twin = textClip("same");
    monitor->setClips({twin, textClip("other"), twin});
    settle();
    ASSERT_EQ(rowLines(), (QStringList{"same", "other", "same"}));
    QMenu* menu = contextMenu(view->list()->rows().at(2));
    ASSERT_NE(menu, nullptr);
    menu->close();
    menuItem(menu, "Delete")->trigger();
    settle();
    EXPECT_EQ(rowLines(), QStringList{"other"});
}

TEST_F(ClipboardViewTest, RowsShowTheSymbolAndOneLineElidedInTheMiddle)
{
    // The blank line with its indent and the tab must each come out as one space, and 300 letters
    // make the line too wide for the row, so its middle has to give way.
    const QString longText = QStringLiteral("Beginning of a long note\n\n  ") + QString(300, QLatin1Char('x'))
        + QStringLiteral("\tand its end");
    ClipItem image;
    image.id = QStringLiteral("image-42");
    // Ten letters are no readable PNG, so the red found in the row below can only have come from
    // the thumbnail.
    image.imageData = QByteArray(10, 'p');
    image.imageType = QStringLiteral("image/png");
    image.imageSize = QSize(2880, 1800);
    image.thumbnail = QImage(192, 120, QImage::Format_RGB32);
    image.thumbnail.fill(Qt::red);
    monitor->setClips({textClip("https://example.com/page"), textClip(longText), image});
    settle();
    const QList<ClipCard*> rows = view->list()->rows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0]->symbol(), "link");
    EXPECT_EQ(rows[1]->symbol(), "text.alignleft");
    const QString shown = rows[1]->shownLine();
    EXPECT_TRUE(shown.startsWith("Beginning of a long note x")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("x and its end")) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    // A narrower notch elides the line again.
    view->resize(view->width() - 200, view->height());
    settle();
    // The same row is asked again without setting the clips anew, so the elided text must follow
    // the width and not be fixed when the row is made.
    const QString narrower = rows[1]->shownLine();
    EXPECT_LT(narrower.size(), shown.size());
    EXPECT_TRUE(narrower.startsWith("Beginning")) << narrower.toStdString();
    EXPECT_TRUE(narrower.endsWith("its end")) << narrower.toStdString();
    EXPECT_EQ(rows[2]->line(), QStringLiteral("Image \u00B7 2880\u00D71800"));
    EXPECT_TRUE(rows[2]->symbol().isEmpty());
    // The picture fills its 48 × 32 frame left in the row.
    const QImage shot = test::renderOnBlack(*rows[2]);
    // Half of the frame's 48 past the padding is the middle of the picture, well away from its
    // edges.
    const QPoint inPicture = rows[2]->mapTo(rows[2], QPoint(int(ClipCard::kPadding) + 24, rows[2]->height() / 2));
    EXPECT_EQ(shot.pixelColor(inPicture).red(), 255);
    EXPECT_EQ(rows[2]->height(), 48);
}

TEST_F(ClipboardViewTest, AHistoryOfHundredsMakesRowsOnlyForWhatIsInView)
{
    // Five hundred texts of a megabyte each.
    QList<ClipItem> clips;
    // A QString takes two bytes per letter here, so a text is about 2 MB and the history about 1
    // GB; id and text share one buffer. Rows that copied or measured whole texts would make this
    // test very slow.
    const QString body(1'000'000, QLatin1Char('w'));
    for (int i = 0; i < 500; ++i)
        clips << textClip(QString::number(i) + QLatin1Char(' ') + body);
    monitor->setClips(clips);
    monitor->setClipsExpanded(true);
    view->resize(700, 560);
    settle();
    ClipList* list = view->list();
    const qsizetype made = list->rows().size();
    // More than the three folded rows, yet far fewer than 500. The bounds are loose so that they
    // do not pin the exact row height.
    EXPECT_GT(made, 3);
    EXPECT_LT(made, 60);
    EXPECT_TRUE(list->rows().first()->line().startsWith("0 w"));
    // A row keeps a short start of its text, at most 2000 characters out of the million.
    for (const ClipCard* row : list->rows())
        EXPECT_LE(row->line().size(), 2 * 1000);

    list->scrollToRow(499);
    settle();
    EXPECT_LT(list->rows().size(), 60);
    EXPECT_TRUE(list->rows().last()->line().startsWith("499 w"));
    // Rows made for the first entries now show the last ones, as drawn too.
    EXPECT_TRUE(list->rows().last()->shownLine().startsWith("499 w"));
    // Scrolled to the end, the last row must fit inside the viewport and the scroll bar must have
    // nothing left, so the total height has to agree with where the rows are placed.
    const ClipCard* last = list->rows().last();
    EXPECT_LE(last->geometry().bottom(), list->viewport()->height());
    EXPECT_EQ(list->verticalScrollBar()->value(), list->verticalScrollBar()->maximum());
}

}  // namespace
}  // namespace kovra
