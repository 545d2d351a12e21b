#include "core/Settings.h"
#include "model/Monitor.h"
#include "ui/tabs/LatestClipCard.h"
#include "ui/tabs/StatsView.h"

#include "ClipboardWatcher.h"
#include "OtherClient.h"
#include "Services.h"
#include "WaitFor.h"
#include "X11Probe.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

namespace kovra {
namespace {

using namespace std::chrono_literals;

// The model on the real X clipboard, polled by its own timer, and the Stats tab in a real window
// clicked through XTest.
class StatsViewX11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        KOVRA_REQUIRE(test::missingDisplay());
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        ASSERT_TRUE(probe.isConnected());
        watcher = std::make_unique<test::ClipboardWatcher>();
    }

    // The model with its default clipboard, polling every 20 ms.
    void makeMonitor()
    {
        MonitorOptions options{1h, 20ms, 1h, [this](const char* step) {
                                   if (QByteArrayView(step) == "pollClipboard")
                                       ++polls;
                               }};
        monitor = std::make_unique<Monitor>(store, options);
    }

    bool pollsPass(int count)
    {
        const int target = polls + count;
        return test::waitFor([&] { return polls >= target; });
    }

    QTemporaryDir dir;
    Settings store{dir.filePath("KovraMonitor.conf")};
    test::X11Probe probe;
    // Sees the X clipboard as the model does, to know when another client's copy has arrived.
    std::unique_ptr<test::ClipboardWatcher> watcher;
    std::unique_ptr<Monitor> monitor;
    int polls = 0;
};

TEST_F(StatsViewX11Test, RecordsCopiesMadeAfterLaunchAndTheTileCopiesTheNewestBack)
{
    {
        test::OtherClient before({{PasteboardType::plainText, "copied before launch"}});
        ASSERT_TRUE(before.owns(*watcher));
        makeMonitor();
        ASSERT_TRUE(pollsPass(5));
        EXPECT_TRUE(monitor->clips().isEmpty());
    }

    {
        test::OtherClient after({{PasteboardType::plainText, "copied after launch\n  second line"}});
        ASSERT_TRUE(after.owns(*watcher));
        ASSERT_TRUE(test::waitFor([&] { return !monitor->clips().isEmpty(); }));
        EXPECT_EQ(monitor->clips().first().text, "copied after launch\n  second line");
    }
    // Private copies from elsewhere stay out.
    {
        test::OtherClient secret({{PasteboardType::plainText, "hunter2"}, {PasteboardType::passwordManagerHint, "secret"}});
        ASSERT_TRUE(secret.owns(*watcher));
        ASSERT_TRUE(pollsPass(5));
        ASSERT_EQ(monitor->clips().size(), 1);
    }

    StatsView view(*monitor);
    view.setWindowFlags(Qt::FramelessWindowHint);
    view.setGeometry(200, 200, 700, 170);
    view.show();
    ASSERT_TRUE(test::X11Probe::waitExposed(view));
    LatestClipCard* tile = view.latestClipCard();
    EXPECT_EQ(tile->shownText(), "copied after launch second line");
    test::X11Probe::syncQt();

    const qint64 beforeClick = watcher->changeCount();
    probe.movePointer(tile->mapToGlobal(tile->rect().center()));
    probe.click();
    ASSERT_TRUE(watcher->waitForChange(beforeClick));
    {
        test::OtherClient reader;
        const std::optional<QMap<QString, QByteArray>> seen = reader.dump();
        ASSERT_TRUE(seen);
        EXPECT_EQ(seen->value(PasteboardType::plainText), "copied after launch\n  second line");
    }
    // The copy back is a change of its own: recorded again, still one entry.
    ASSERT_TRUE(pollsPass(5));
    ASSERT_EQ(monitor->clips().size(), 1);
    EXPECT_EQ(monitor->clips().first().text, "copied after launch\n  second line");
}

}  // namespace
}  // namespace kovra
