#include "app/NotchPanel.h"
#include "model/Monitor.h"
#include "ui/looks/PillButton.h"
#include "ui/tabs/ClipCard.h"
#include "ui/tabs/ClipList.h"
#include "ui/tabs/ClipboardView.h"

#include "ClipboardWatcher.h"
#include "OtherClient.h"
#include "RunningNotch.h"
#include "ScreenGrab.h"
#include "Services.h"
#include "WaitFor.h"
#include "X11ClipboardOwner.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImageWriter>
#include <QMenu>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace kovra {
namespace {

using namespace std::chrono_literals;

class ClipboardViewX11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        KOVRA_REQUIRE(test::missingDisplay());
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        notch = std::make_unique<test::RunningNotch>();
        ASSERT_TRUE(notch->isUp());
    }

    void TearDown() override { notch.reset(); }

    // Another client copies `text`; the model records it once its reader has read it.
    void copyElsewhere(const QString& text)
    {
        test::OtherClient other({{PasteboardType::plainText, text.toUtf8()}});
        ASSERT_TRUE(other.owns(watcher));
        ASSERT_TRUE(test::waitFor([&] {
            return !notch->monitor().clips().isEmpty() && notch->monitor().clips().first().text == text;
        }));
    }

    QStringList rowLines(ClipboardView& view)
    {
        QStringList lines;
        for (const ClipCard* row : view.list()->rows())
            lines << row->line();
        return lines;
    }

    std::optional<QList<QRect>> inputShape()
    {
        test::X11Probe::syncQt();
        return notch->probe().inputShape(xcb_window_t(notch->delegate().panel().winId()));
    }

    test::ClipboardWatcher watcher;
    std::unique_ptr<test::RunningNotch> notch;
};

TEST_F(ClipboardViewX11Test, CopiesElsewhereFillTheTabAndItsControlsWorkByPointer)
{
    for (const char* text : {"first copy", "https://example.com/second", "third\n\tcopy", "fourth copy"})
        copyElsewhere(QString::fromUtf8(text));
    ASSERT_TRUE(notch->openOn(NotchTab::clipboard));
    ClipboardView* view = notch->tabView<ClipboardView>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(rowLines(*view), (QStringList{"fourth copy", "third copy", "https://example.com/second"}));
    const std::optional<QList<QRect>> normal = inputShape();
    ASSERT_TRUE(normal && normal->size() == 1);

    // "Show all": four rows and a taller notch, to the pointer as well.
    notch->click(*view->expandButton());
    ASSERT_TRUE(test::waitFor([&] { return notch->monitor().isTall(); }, 3s));
    EXPECT_EQ(rowLines(*view).size(), 4);
    const std::optional<QList<QRect>> tall = inputShape();
    ASSERT_TRUE(tall && tall->size() == 1);
    EXPECT_GT(tall->first().height(), normal->first().height());

    // A click on a row puts it back on the clipboard, as another client reads it.
    ClipCard* link = view->list()->rows().at(2);
    const qint64 before = watcher.changeCount();
    notch->click(*link);
    ASSERT_TRUE(watcher.waitForChange(before));
    {
        test::OtherClient reader;
        const std::optional<QMap<QString, QByteArray>> seen = reader.dump();
        ASSERT_TRUE(seen);
        EXPECT_EQ(seen->value(PasteboardType::plainText), "https://example.com/second");
    }
    EXPECT_TRUE(test::waitFor([&] { return notch->monitor().clips().first().text == "https://example.com/second"; }));

    // Delete through the row's context menu, chosen by pointer.
    ClipCard* oldest = view->list()->rows().last();
    ASSERT_EQ(oldest->line(), "first copy");
    notch->click(*oldest, 3);
    QMenu* menu = test::RunningNotch::shownMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(notch->choose(*menu, "Delete"));
    ASSERT_TRUE(test::waitFor([&] { return notch->monitor().clips().size() == 3; }, 3s));
    // The menu may have taken the pointer out of the notch: back onto it.
    ASSERT_TRUE(notch->openOn(NotchTab::clipboard));
    view = notch->tabView<ClipboardView>();
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(rowLines(*view).contains("first copy"));
    // Still expanded with three: no expand button, the notch still tall until Clear or the hover ends.
    EXPECT_FALSE(view->expandButton()->isVisible());
    EXPECT_TRUE(notch->monitor().clipsExpanded());

    notch->click(*view->clearButton());
    ASSERT_TRUE(test::waitFor([&] { return notch->monitor().clips().isEmpty(); }, 3s));
    EXPECT_FALSE(notch->monitor().isTall());
    EXPECT_TRUE(test::waitFor([&] { return inputShape() == normal; }, 3s));
}

TEST_F(ClipboardViewX11Test, ABigImageCopiedElsewhereGetsItsRowOnceItsThumbnailIsMade)
{
    ASSERT_TRUE(notch->openOn(NotchTab::clipboard));
    ClipboardView* view = notch->tabView<ClipboardView>();
    ASSERT_NE(view, nullptr);
    // Whatever the history ever holds: no image entry may come before its picture.
    bool entryWithoutPicture = false;
    QObject::connect(&notch->monitor(), &Monitor::clipsChanged, view, [&] {
        for (const ClipItem& clip : notch->monitor().clips())
            entryWithoutPicture = entryWithoutPicture || (clip.isImage() && clip.thumbnail.isNull());
    });

    // Noise barely compresses: about 12 MB, handed over in pieces as large copies are.
    QImage noise(2000, 1500, QImage::Format_RGB32);
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(noise.bits()), noise.sizeInBytes() / 4);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(QImageWriter(&buffer, "png").write(noise));
    test::X11ClipboardOwner owner({{{"image/png", png}}, true, 256 * 1024});
    ASSERT_TRUE(owner.waitOwning());

    ASSERT_TRUE(test::waitFor([&] { return view->list()->rows().size() == 1; }, 10s));
    const ClipItem& shown = view->list()->rows().first()->clip();
    EXPECT_EQ(shown.imageData, png);
    EXPECT_EQ(shown.imageDescription(), QString::fromUtf8("Image · 2000×1500"));
    EXPECT_EQ(shown.thumbnail.size(), QSize(170, 128));
    EXPECT_FALSE(entryWithoutPicture);
    // The notch stayed open under the pointer all along.
    EXPECT_EQ(notch->monitor().mode(), NotchMode::open);
}

// Saves the open Clipboard tab with real rows to the PNG file named in KOVRA_SCREENSHOT; a look for the
// eye (scripts/notch-screenshots), skipped otherwise.
TEST_F(ClipboardViewX11Test, ScreenshotOfTheTabWithRealContent)
{
    const QString path = qEnvironmentVariable("KOVRA_SCREENSHOT_CLIPBOARD");
    if (path.isEmpty())
        GTEST_SKIP() << "KOVRA_SCREENSHOT_CLIPBOARD names the file to write";
    for (const char* text : {"Meeting notes:\n  - ship the shelf\n  - bench thumbnails",
                             "https://example.com/releases/kovra-monitor", "A rather long line of copied prose "
                                                                           "that will not fit on one row at all, so "
                                                                           "its middle is elided",
                             "short"})
        copyElsewhere(QString::fromUtf8(text));
    ASSERT_TRUE(notch->openOn(NotchTab::clipboard));
    notch->monitor().setClipsExpanded(true);
    test::waitFor([] { return false; }, 400ms);
    const QImage screen = test::grabScreen(QRect(560, 0, 800, 400));
    ASSERT_FALSE(screen.isNull());
    ASSERT_TRUE(screen.save(path, "PNG"));
}

}  // namespace
}  // namespace kovra
