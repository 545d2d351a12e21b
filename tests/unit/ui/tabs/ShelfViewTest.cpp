/*
 * The shelf tab runs with a real Monitor and transfer board, while the clipboard, the workspace
 * and the thumbnail source are fakes that record what they are asked. Tests put paths on the shelf
 * through the monitor, call settle() so the view can rebuild its tiles, and then look at the tiles
 * or act on them with synthetic events. What an action did is read from the fakes or from the
 * monitor's shelf and notice. Thumbnails arrive only when a test delivers them, which makes late
 * and failed answers easy to stage.
 */
#include "ui/tabs/ShelfView.h"

#include "core/Settings.h"
#include "model/Monitor.h"
#include "transfer/LiveTransferBoard.h"
#include "ui/looks/CircleButton.h"
#include "ui/looks/PillButton.h"
#include "ui/looks/SymbolLabel.h"
#include "ui/tabs/ShelfItemView.h"

#include "FakePasteboard.h"
#include "FakeThumbnails.h"
#include "FakeWorkspace.h"
#include "QuietMonitor.h"
#include "Render.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace kovra {
namespace {

constexpr QSize kContentArea(700, 170);

// A context menu is a top-level window of its own, not something to be found inside the view, so
// the search goes over the application's windows. Hidden menus are passed over, and with none open
// the result is null.
QMenu* openMenu()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* menu = qobject_cast<QMenu*>(widget); menu && menu->isVisible())
            return menu;
    return nullptr;
}

// The view gets plain pointers to workspace, thumbnails and board, so they are declared before it
// and destroyed after it.
class ShelfViewTest : public ::testing::Test {
protected:
    ShelfViewTest()
    {
        monitor = std::make_unique<Monitor>(store, test::quietMonitorOptions(nullptr, pasteboard));
        ShelfView::Services services;
        services.workspace = &workspace;
        services.thumbnails = &thumbnails;
        services.transfers = &board;
        services.cancelTransfer = [this](const QString& id) { cancelled << id; };
        view = std::make_unique<ShelfView>(*monitor, services);
        view->resize(kContentArea);
        view->show();
        settle();
    }

    ~ShelfViewTest() override
    {
        // A test that stops halfway can leave its menu open. Closed here, while the view still
        // exists, it cannot be found by openMenu() in the next test.
        if (QMenu* menu = openMenu())
            menu->close();
    }

    void settle() { QApplication::processEvents(); }

    QString file(const QString& name)
    {
        const QString path = dir.filePath(name);
        // The stream closes when it goes out of scope on return, so the contents are on disk
        // before a test uses the path.
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("contents");
        return path;
    }

    QStringList tilePaths() const
    {
        QStringList paths;
        for (const ShelfItemView* tile : view->tiles())
            paths << tile->path();
        return paths;
    }

    // The tile's context menu as a right click opens it: its items, separators as "-".
    QMenu* contextMenu(ShelfItemView* tile)
    {
        // Sent straight to the tile, with the same point in local and in screen coordinates, since
        // a menu is placed by the latter. settle() then gives the menu a chance to open; if none
        // did, the caller gets null.
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(30, 30), tile->mapToGlobal(QPoint(30, 30)));
        QApplication::sendEvent(tile, &event);
        settle();
        return openMenu();
    }

    void choose(QMenu* menu, const QString& item)
    {
        ASSERT_NE(menu, nullptr);
        // Closed first, as a real choice would do. Its actions are read afterwards, so a menu that
        // deletes itself on closing has to do it later, not within this call.
        menu->close();
        // The first action with the right text is triggered and ends the function; reaching the
        // end means that no text matched.
        for (QAction* action : menu->actions())
            if (action->text() == item)
                return action->trigger();
        FAIL() << "no menu item " << item.toStdString();
    }

    QTemporaryDir dir;
    Settings store{dir.filePath("KovraMonitor.conf")};
    std::shared_ptr<test::FakePasteboard> pasteboard = std::make_shared<test::FakePasteboard>();
    test::FakeWorkspace workspace;
    test::FakeThumbnails thumbnails;
    LiveTransferBoard board;
    QStringList cancelled;
    std::unique_ptr<Monitor> monitor;
    std::unique_ptr<ShelfView> view;
};

TEST_F(ShelfViewTest, AnEmptyShelfShowsOnlyTheDropHintEvenWhileTransfersRun)
{
    board.update("t1", "photo.jpg", 100, false, "chunks", 10);
    settle();
    EXPECT_TRUE(view->emptyLabel()->isVisible());
    EXPECT_EQ(view->emptyLabel()->text(), "Drop files on the notch to keep them here");
    EXPECT_EQ(view->emptyLabel()->symbol(), "tray.and.arrow.down");
    EXPECT_FALSE(view->transfersView()->isVisible());
    EXPECT_FALSE(view->sendAllButton()->isVisible());

    // The first file on the shelf is what brings the transfer t1 into view. It was already on the
    // board, so it need not be reported again.
    monitor->addToShelf(file("a.txt"));
    settle();
    EXPECT_FALSE(view->emptyLabel()->isVisible());
    EXPECT_TRUE(view->transfersView()->isVisible());
    EXPECT_EQ(view->transfersView()->shownIds(), QStringList{"t1"});
}

TEST_F(ShelfViewTest, TilesFollowTheShelfInOrderAndKeepTheirThumbnails)
{
    const QString a = file("a.png");
    const QString b = file("b.pdf");
    const QString c = file("c.txt");
    monitor->setShelf({a, b});
    settle();
    EXPECT_EQ(view->title()->text(), "2 on the shelf");
    EXPECT_EQ(tilePaths(), (QStringList{a, b}));
    // One request for each tile, in shelf order: a is request 0 and b is request 1. Asserted
    // because entries are read by index below.
    ASSERT_EQ(thumbnails.requests.size(), 2);
    // Twice the tile's 70 × 56 at least.
    EXPECT_EQ(thumbnails.requests.first().pixels, QSize(140, 112));
    QImage red(140, 105, QImage::Format_RGB32);
    red.fill(Qt::red);
    thumbnails.deliver(a, red);
    // Kept to compare by address later. It stays valid through the next change, as a remains on
    // the shelf and its tile is reused.
    ShelfItemView* first = view->tiles().first();
    EXPECT_EQ(first->preview().size(), QSize(140, 105));

    monitor->setShelf({c, a});
    settle();
    EXPECT_EQ(tilePaths(), (QStringList{c, a}));
    // The same tile, thumbnail and all; only the new file is asked for.
    EXPECT_EQ(view->tiles().at(1), first);
    EXPECT_FALSE(first->preview().isNull());
    EXPECT_EQ(thumbnails.requests.size(), 3);
    // A late answer for a tile that went is dropped.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Request 1 was for b, and its context turns null only when b's tile is really destroyed. That
    // is why the deferred deletions were run by hand just before: processEvents() leaves them
    // waiting.
    EXPECT_TRUE(thumbnails.requests.at(1).context.isNull());
    // Must do nothing: the tile that asked has been destroyed, and no other tile may take the
    // picture.
    thumbnails.deliver(b, red);

    // The picture fills its frame: red in the middle of the 70 × 56 frame.
    const QImage shot = test::renderOnBlack(*first);
    EXPECT_EQ(shot.pixelColor(35, 28), QColor(Qt::red));
}

TEST_F(ShelfViewTest, ATileShowsItsNameElidedItsPathAsHelpAndItsSendButton)
{
    const QString longName =
        file(QStringLiteral("A very long file name for the quarterly report of the northern region, final.pdf"));
    monitor->setShelf({longName});
    settle();
    ShelfItemView* tile = view->tiles().first();
    EXPECT_EQ(tile->width(), 70);
    const QString shown = tile->shownName();
    EXPECT_TRUE(shown.startsWith("A")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("pdf")) << shown.toStdString();
    // The cut is made in the middle: the beginning and the file extension both survive, joined by
    // a single ellipsis character.
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    EXPECT_EQ(tile->accessibleDescription(), "Drag out to use the file, double-click to open");
    EXPECT_TRUE(tile->toolTip().contains("quarterly report of the northern region"));
    CircleButton* send = tile->sendButton();
    EXPECT_EQ(send->accessibleName(), "Send " + QFileInfo(longName).fileName() + " to phone");
    EXPECT_EQ(send->toolTip(), "Send only this file to the phone");
    EXPECT_TRUE(send->isActive());
    // With this diameter and the 2 of margin, the button's left edge comes to 70 - 20 - 2 = 48.
    EXPECT_EQ(send->diameter(), 20);
    // Over the picture's top-right corner, 2 in.
    EXPECT_EQ(send->geometry(), QRect(48, 2, 20, 20));
}

TEST_F(ShelfViewTest, TheContextMenuListsItsItemsInOrderAndEachDoesItsPart)
{
    const QString a = file("a.txt");
    const QString b = file("b.txt");
    // The path a is given twice but gets a single tile, so the two tiles do not match the three
    // paths passed in.
    monitor->setShelf({a, b, a});
    settle();
    EXPECT_EQ(tilePaths(), (QStringList{a, b}));
    QMenu* menu = contextMenu(view->tiles().first());
    ASSERT_NE(menu, nullptr);
    QStringList items;
    for (QAction* action : menu->actions())
        items << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(items, (QStringList{"Send to Phone", "-", "Open", "Show in Finder", "Copy Path", "-",
                                  "Remove from Shelf", "Clear Shelf"}));
    // choose() closes the menu it is given, so each later step opens a new one from the first
    // tile.
    choose(menu, "Open");
    EXPECT_EQ(workspace.opened, QStringList{a});
    choose(contextMenu(view->tiles().first()), "Show in Finder");
    EXPECT_EQ(workspace.revealed, QStringList{a});
    choose(contextMenu(view->tiles().first()), "Copy Path");
    EXPECT_EQ(pasteboard->text(), std::optional<QString>(a));
    EXPECT_EQ(pasteboard->types(), QStringList{"text/plain"});

    // Every entry of the file goes; the file itself stays.
    choose(contextMenu(view->tiles().first()), "Remove from Shelf");
    settle();
    EXPECT_EQ(monitor->shelf(), QStringList{b});
    EXPECT_TRUE(QFile::exists(a));
    // With a gone, the first tile is now b's. Clearing empties the shelf but, like removing,
    // leaves the file on disk.
    choose(contextMenu(view->tiles().first()), "Clear Shelf");
    settle();
    EXPECT_TRUE(monitor->shelf().isEmpty());
    EXPECT_TRUE(QFile::exists(b));
    EXPECT_TRUE(view->emptyLabel()->isVisible());
}

TEST_F(ShelfViewTest, DoubleClickOpensAndTheDragCarriesTheFilesUrl)
{
    const QString a = file("report final.pdf");
    monitor->setShelf({a});
    settle();
    ShelfItemView* tile = view->tiles().first();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(30, 30), tile->mapToGlobal(QPointF(30, 30)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent doubleClick(QEvent::MouseButtonDblClick, QPointF(30, 30), tile->mapToGlobal(QPointF(30, 30)),
                            Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // The press comes first, as with a real mouse. The list must then hold one entry, so the press
    // alone may not open the file.
    QApplication::sendEvent(tile, &press);
    QApplication::sendEvent(tile, &doubleClick);
    EXPECT_EQ(workspace.opened, QStringList{a});

    // The data is made without starting a drag, so no drag object takes it over and the test has
    // to delete it itself.
    std::unique_ptr<QMimeData> data(tile->makeDragData());
    EXPECT_EQ(data->urls(), QList<QUrl>{QUrl::fromLocalFile(a)});
    EXPECT_TRUE(data->formats().contains("text/uri-list"));
}

TEST_F(ShelfViewTest, AFileDeletedAfterJoiningKeepsItsTileUntilRemoved)
{
    const QString a = file("gone soon.txt");
    monitor->setShelf({a});
    settle();
    ASSERT_TRUE(QFile::remove(a));
    // A null image is the answer for a file that could not be read. The tile has to stay on the
    // shelf, just without a picture.
    thumbnails.deliver(a, QImage());
    settle();
    ASSERT_EQ(tilePaths(), QStringList{a});
    EXPECT_TRUE(view->tiles().first()->preview().isNull());
    // Removing goes by the path alone and must work although the file no longer exists.
    choose(contextMenu(view->tiles().first()), "Remove from Shelf");
    settle();
    EXPECT_TRUE(view->tiles().isEmpty());
}

TEST_F(ShelfViewTest, SendButtonsOfferTheirFilesToThePhone)
{
    const QString a = file("a.txt");
    const QString b = file("b.txt");
    monitor->setShelf({a, b});
    settle();
    // The phone link is off here: whatever the coordinator answers is shown as the notice.
    test::click(*view->sendAllButton(), view->sendAllButton()->rect().center());
    EXPECT_TRUE(monitor->alertText().has_value());
    // Cleared so that the second check cannot pass on the notice left by the first button. Neither
    // check looks at the wording, just at whether a notice appeared.
    monitor->setAlertText(std::nullopt);
    CircleButton* send = view->tiles().at(1)->sendButton();
    test::click(*send, send->rect().center());
    EXPECT_TRUE(monitor->alertText().has_value());
}

}  // namespace
}  // namespace kovra
