#include "app/NotchPanel.h"
#include "model/Monitor.h"
#include "ui/tabs/ShelfItemView.h"
#include "ui/tabs/ShelfView.h"

#include "ClipboardWatcher.h"
#include "DragSource.h"
#include "DropTarget.h"
#include "FakeFileManager.h"
#include "HelperMode.h"
#include "OtherClient.h"
#include "RunningNotch.h"
#include "ScreenGrab.h"
#include "Services.h"
#include "WaitFor.h"
#include "X11Probe.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdio>

namespace kovra {
namespace {

using namespace std::chrono_literals;

class ShelfViewX11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        KOVRA_REQUIRE(test::missingDisplay());
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        ASSERT_TRUE(files.isValid());
        // The space in the name matters to the drag-out test, which expects the encoded URI to
        // carry it as %20.
        picture = files.filePath("sunset photo.png");
        QImage image(800, 600, QImage::Format_RGB32);
        image.fill(QColor(255, 0, 0));
        ASSERT_TRUE(image.save(picture, "png"));
        document = files.filePath("minutes.txt");
        QFile out(document);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("Minutes of the meeting\n");
        // Closing flushes the text, so the file is complete on disk before the notch starts.
        out.close();
        notch = std::make_unique<test::RunningNotch>();
        ASSERT_TRUE(notch->isUp());
    }

    // The notch goes first, while the temporary directory holding its files still exists; that is
    // removed with the fixture.
    void TearDown() override { notch.reset(); }

    // Finds the tile by exact path, null when the view has none for it.
    ShelfItemView* tile(ShelfView& view, const QString& path)
    {
        for (ShelfItemView* candidate : view.tiles())
            if (candidate->path() == path)
                return candidate;
        return nullptr;
    }

    QTemporaryDir files;
    QString picture;
    QString document;
    std::unique_ptr<test::RunningNotch> notch;
};

TEST_F(ShelfViewX11Test, AFileDroppedOnTheNotchShowsAsATileWithItsThumbnail)
{
    test::DragSource source(picture, test::DragSource::Offer::urlOnly);
    ASSERT_TRUE(source.said("KOVRA-DRAG-READY"));
    const QPoint start(960, 650);
    notch->probe().movePointer(start);
    notch->probe().pressButton(1);
    // The press comes only once the source is ready, and the glide only once it reports a running
    // drag; moving earlier could carry the pointer off before there is anything to drag.
    ASSERT_TRUE(source.said("KOVRA-DRAG-STARTED"));
    notch->glide(start, QPoint(960, 50));
    ASSERT_TRUE(test::waitFor([&] { return notch->monitor().dragging(); }, 3s));
    notch->glide(QPoint(960, 50), QPoint(900, 120), 4);
    notch->probe().releaseButton(1);
    // Comparing the whole list shows that the drop added one entry, and that it is a plain path
    // even though the source offered a URL.
    ASSERT_TRUE(test::waitFor([&] { return notch->monitor().shelf() == QStringList{picture}; }, 3s));
    notch->monitor().addToShelf(document);

    ASSERT_TRUE(notch->openOn(NotchTab::shelf));
    ShelfView* view = notch->tabView<ShelfView>();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->tiles().size(), 2);
    ShelfItemView* photo = tile(*view, picture);
    ASSERT_NE(photo, nullptr);
    ASSERT_TRUE(test::waitFor([&] { return !photo->preview().isNull(); }, 10s));
    // 800×600 scaled to a width of 140 gives 600 × 140 / 800 = 105, so the proportions are kept.
    EXPECT_EQ(photo->preview().size(), QSize(140, 105));
    // The picture on screen: red in the middle of the tile's frame.
    test::waitFor([] { return false; }, 100ms);
    const QPoint middle = photo->mapToGlobal(QPoint(35, 28));
    const QImage shot = test::grabScreen(QRect(middle, QSize(1, 1)));
    ASSERT_FALSE(shot.isNull());
    // The source colour is 255, 0, 0; the bounds leave some room for scaling and drawing.
    EXPECT_GT(shot.pixelColor(0, 0).red(), 200);
    EXPECT_LT(shot.pixelColor(0, 0).green(), 60);
}

TEST_F(ShelfViewX11Test, DraggingATileOntoAnotherProgramHandsOverTheFilesUri)
{
    notch->monitor().addToShelf(picture);
    test::DropTarget target;
    ASSERT_TRUE(target.said("KOVRA-DROP-READY"));
    ASSERT_TRUE(notch->openOn(NotchTab::shelf));
    ShelfView* view = notch->tabView<ShelfView>();
    ASSERT_NE(view, nullptr);
    ShelfItemView* photo = tile(*view, picture);
    ASSERT_NE(photo, nullptr);

    // The drag runs its own event loop from the first move on, so the hand's moves and the release are
    // played by a timer, which that loop runs too.
    const QPoint start = photo->mapToGlobal(QPoint(20, 40));
    QList<QPoint> path;
    // Four short steps down, at 8, 15, 23 and 30 pixels, start the drag before the long way
    // begins.
    for (int i = 1; i <= 4; ++i)
        path << start + QPoint(0, 30) * i / 4;
    // Twelve equal steps from the point 30 pixels down; at i = 12 the offsets cancel and the
    // pointer is exactly on the target's centre.
    for (int i = 1; i <= 12; ++i)
        path << start + QPoint(0, 30) + (test::kDropTargetFrame.center() - start - QPoint(0, 30)) * i / 12;
    // Two more moves to the same point keep the pointer resting on the target for two ticks before
    // the release.
    path << test::kDropTargetFrame.center() << test::kDropTargetFrame.center();
    notch->probe().movePointer(start);
    test::waitFor([] { return false; }, 50ms);
    notch->probe().pressButton(1);
    QTimer hand;
    hand.setInterval(25);
    bool released = false;
    QObject::connect(&hand, &QTimer::timeout, [&] {
        if (!path.isEmpty()) {
            notch->probe().movePointer(path.takeFirst());
            return;
        }
        // Reached on the tick after the 18 moves are used up. Stopping the timer makes this the
        // only release.
        hand.stop();
        notch->probe().releaseButton(1);
        released = true;
    });
    hand.start();
    ASSERT_TRUE(test::waitFor([&] { return released; }, 10s));
    // The helper prints the action line before the URI line and flushes after both, so once the
    // URIs have arrived the action can be checked too.
    ASSERT_TRUE(target.said("KOVRA-DROP-URIS", 5s)) << target.output().toStdString();
    const QByteArray said = target.output();
    EXPECT_TRUE(said.contains("KOVRA-DROP-URIS " + QUrl::fromLocalFile(picture).toEncoded())) << said.toStdString();
    EXPECT_TRUE(said.contains("KOVRA-DROP-ACTION copy")) << said.toStdString();
    // The file stays where it is and on the shelf.
    EXPECT_TRUE(QFile::exists(picture));
    EXPECT_EQ(notch->monitor().shelf(), QStringList{picture});
}

TEST_F(ShelfViewX11Test, CopyPathAndShowInFinderFromTheTilesMenu)
{
    KOVRA_REQUIRE(test::missingSessionBus());
    // Declared before the fake file manager and so destroyed after it: the lock covers the fake's
    // whole lifetime.
    test::FileManagerLock lock;
    ASSERT_TRUE(lock.isHeld());
    test::FakeFileManager fileManager;
    ASSERT_TRUE(fileManager.isServing());
    notch->monitor().addToShelf(document);
    ASSERT_TRUE(notch->openOn(NotchTab::shelf));
    QPointer<ShelfView> view = notch->tabView<ShelfView>();
    ASSERT_NE(view, nullptr);

    test::ClipboardWatcher watcher;
    // Counted before the menu is used, so that a quick copy is still seen as a change.
    const qint64 before = watcher.changeCount();
    notch->click(*tile(*view, document), QPoint(35, 28), 3);
    QMenu* menu = test::RunningNotch::shownMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(notch->choose(*menu, "Copy Path"));
    ASSERT_TRUE(watcher.waitForChange(before));
    {
        test::OtherClient reader;
        const std::optional<QMap<QString, QByteArray>> seen = reader.dump();
        ASSERT_TRUE(seen);
        // The clipboard gets the bare path, while the file manager below is given a file URI.
        EXPECT_EQ(seen->value(PasteboardType::plainText), document.toUtf8());
    }

    ASSERT_TRUE(notch->openOn(NotchTab::shelf));
    // Fetched anew because the tab was opened again; the old view may be gone, in which case the
    // QPointer would be null.
    view = notch->tabView<ShelfView>();
    ASSERT_NE(view, nullptr);
    notch->click(*tile(*view, document), QPoint(35, 28), 3);
    menu = test::RunningNotch::shownMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(notch->choose(*menu, "Show in Finder"));
    ASSERT_TRUE(test::waitFor([&] { return !fileManager.shownItems.isEmpty(); }, 10s));
    EXPECT_EQ(fileManager.shownItems.first(), QStringList{QUrl::fromLocalFile(document).toString(QUrl::FullyEncoded)});
}

// Saves the open Shelf tab with real tiles to the PNG file named in KOVRA_SCREENSHOT_SHELF; a look for the
// eye, skipped otherwise.
TEST_F(ShelfViewX11Test, ScreenshotOfTheTabWithRealContent)
{
    const QString path = qEnvironmentVariable("KOVRA_SCREENSHOT_SHELF");
    if (path.isEmpty())
        GTEST_SKIP() << "KOVRA_SCREENSHOT_SHELF names the file to write";
    notch->monitor().addToShelf(picture);
    notch->monitor().addToShelf(document);
    // No file is ever created under this name, so the picture also shows a tile whose file is
    // missing.
    notch->monitor().addToShelf(files.filePath("A long name for a file that was deleted, quarterly.pdf"));
    ASSERT_TRUE(notch->openOn(NotchTab::shelf));
    ShelfView* view = notch->tabView<ShelfView>();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(test::waitFor([&] { return !tile(*view, picture)->preview().isNull(); }, 10s));
    test::waitFor([] { return false; }, 300ms);
    const QImage screen = test::grabScreen(QRect(560, 0, 800, 260));
    ASSERT_FALSE(screen.isNull());
    ASSERT_TRUE(screen.save(path, "PNG"));
}

// The drop target of test::DropTarget, in a process of its own: takes any drag with URLs, as a file
// manager does, and says what arrived.
class DropWindow : public QWidget {
protected:
    // Enter and move give the same answer, so a drag with URLs stays welcome all the way across
    // the window; one without URLs is not accepted here.
    void dragEnterEvent(QDragEnterEvent* event) override
    {
        if (event->mimeData()->hasUrls())
            event->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent* event) override
    {
        if (event->mimeData()->hasUrls())
            event->acceptProposedAction();
    }
    void dropEvent(QDropEvent* event) override
    {
        const Qt::DropAction action = event->dropAction();
        std::printf("KOVRA-DROP-ACTION %s\n", action == Qt::CopyAction ? "copy"
                                              : action == Qt::MoveAction ? "move"
                                                                         : "link");
        QByteArray uris = event->mimeData()->data(QStringLiteral("text/uri-list"));
        // The pair is replaced before the single newline, so each line end becomes one space.
        // "a\r\nb\r\n" is printed as "a b" after trimming, which keeps all URIs on the one line
        // the other side looks for.
        uris.replace("\r\n", " ");
        uris.replace('\n', ' ');
        std::printf("KOVRA-DROP-URIS %s\n", uris.trimmed().constData());
        // Output to a pipe is buffered, and this process keeps running after the drop; without the
        // flush the waiting test might not see the lines in time.
        std::fflush(stdout);
        event->acceptProposedAction();
    }
};

// The DISABLED_ prefix keeps GoogleTest from running this in an ordinary run, where it would only
// wait for a drop; it has to be asked for explicitly.
TEST(DropTargetHelper, DISABLED_TakeDrops)
{
    KOVRA_REQUIRE(test::missingDisplay());
    DropWindow window;
    window.setAcceptDrops(true);
    // Without a frame or a window manager to move it, the window sits exactly at the rectangle the
    // drag test steers towards.
    window.setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    window.setGeometry(test::kDropTargetFrame);
    window.show();
    ASSERT_TRUE(test::X11Probe::waitExposed(window));
    // Said only after the window is exposed, because the drag test takes this line as leave to
    // begin.
    test::tellTest("KOVRA-DROP-READY");
    QEventLoop loop;
    test::runUntilInputCloses(loop, std::chrono::milliseconds(30000));
}

}  // namespace
}  // namespace kovra
