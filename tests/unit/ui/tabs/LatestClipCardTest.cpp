/*
 * Checks LatestClipCard, the button that shows the newest clip and copies it back when clicked.
 * Content enters through the fake pasteboard, the Monitor records it, and the card is read once
 * the history has changed. Before a click the pasteboard is overwritten with something the monitor
 * has not read, so the expected content can only have come from the card. What is shown may be
 * shortened or scaled, but what is copied back must equal the original.
 */
#include "ui/tabs/LatestClipCard.h"

#include "core/Settings.h"
#include "model/Monitor.h"

#include "FakePasteboard.h"
#include "Render.h"
#include "WaitFor.h"

#include <QAccessible>
#include <QBuffer>
#include <QImageWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace kovra {
namespace {

using namespace std::chrono_literals;

// Encodes a plain image in memory. The buffer writes straight into the returned array, so a test
// can compare the very same bytes later.
QByteArray png(const QSize& size, const QColor& color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(QImageWriter(&buffer, "png").write(image));
    return bytes;
}

class LatestClipCardTest : public ::testing::Test {
protected:
    LatestClipCardTest()
    {
        MonitorOptions options{1h, 1h, 1h, {}};
        options.pasteboard = pasteboard;
        // Empty readings stand in for the machine's statistics, so the tests do not depend on the
        // computer they run on.
        options.readStatistics = [] { return StatisticsReadings{}; };
        monitor = std::make_unique<Monitor>(store, options);
        tile = std::make_unique<LatestClipCard>(*monitor);
        tile->resize(170, tile->sizeHint().height());
        tile->show();
    }

    // Another program copies; the model records it once read (an image once its thumbnail is made).
    void copied(const QList<QPair<QString, QByteArray>>& content)
    {
        // Taken before the copy, because the record arrives later and the wait ends when the list
        // differs from this one.
        const QList<ClipItem> before = monitor->clips();
        pasteboard->copy(content);
        // A failed assertion here ends this helper but not the test that called it, whose own
        // checks still run.
        ASSERT_TRUE(test::waitFor([&] { return monitor->clips() != before; }));
    }

    QTemporaryDir dir;
    Settings store{dir.filePath("KovraMonitor.conf")};
    std::shared_ptr<test::FakePasteboard> pasteboard = std::make_shared<test::FakePasteboard>();
    std::unique_ptr<Monitor> monitor;
    std::unique_ptr<LatestClipCard> tile;
};

TEST_F(LatestClipCardTest, EmptyHistorySaysSoAndAClickDoesNothing)
{
    EXPECT_EQ(tile->shownText(), "Nothing copied yet");
    EXPECT_TRUE(tile->isPlaceholder());
    EXPECT_FALSE(tile->showsImage());
    // Comparing the count rather than the text would also catch a click that wrote empty content.
    const qint64 before = pasteboard->changeCount();
    test::click(*tile, tile->rect().center());
    EXPECT_EQ(pasteboard->changeCount(), before);
}

TEST_F(LatestClipCardTest, ShowsTheNewestTextWithWhiteSpaceRunsAsOneSpace)
{
    struct Case {
        const char* name;
        QString copied;
        QString shown;
    };
    // A run of white space becomes one space but is not trimmed away at the ends: "one\ttwo\r\n"
    // keeps a space after "two", where the two characters of the line end count as one run.
    const Case cases[] = {
        {"line breaks and spaces", "a\n\n  b", "a b"},
        {"leading spaces kept as one", "  x", " x"},
        {"tabs and a trailing break", "one\ttwo\r\n", "one two "},
        {"markup stays text", "<b>bold</b> &amp;", "<b>bold</b> &amp;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        copied({{PasteboardType::plainText, c.copied.toUtf8()}});
        EXPECT_EQ(tile->shownText(), c.shown);
        EXPECT_FALSE(tile->isPlaceholder());
        EXPECT_EQ(tile->accessibleDescription(), c.shown);
    }
}

TEST_F(LatestClipCardTest, OnlyTheStartOfAHugeTextIsLookedAt)
{
    // The end lies past a million letters. A result under 10,000 shows that the text was cut and
    // not merely collapsed.
    const QString huge = QString(1'000'000, QLatin1Char('w')) + QStringLiteral("   end");
    const QString shown = LatestClipCard::collapseWhitespace(huge);
    EXPECT_LT(shown.size(), 10'000);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("www")));

    // Cut inside a pair of surrogates, the half character is dropped.
    const QString emoji = QString::fromUtf8("😀");
    QString pairs;
    // With the "z" in front, the first halves of the pairs sit at 2, 5, 8 and so on. A cut after a
    // multiple of three units would thus end on half an emoji, and that half must go.
    for (int i = 0; i < 3000; ++i)
        pairs += QLatin1Char(i == 0 ? 'x' : 'y') + emoji;
    const QString cut = LatestClipCard::collapseWhitespace(QLatin1Char('z') + pairs);
    ASSERT_FALSE(cut.isEmpty());
    EXPECT_FALSE(cut.back().isHighSurrogate());
}

TEST_F(LatestClipCardTest, AClickCopiesTheNewestTextBackExactly)
{
    copied({{PasteboardType::plainText, "older"}});
    copied({{PasteboardType::plainText, "newest\n\n  line"}});
    // This replaces the content without waiting for the monitor, so "newest" remains the latest
    // clip and the click has something to overwrite.
    pasteboard->copyText(QStringLiteral("something not yet polled"));
    test::click(*tile, tile->rect().center());
    // The line breaks are back although the card shows them as one space, so the copy uses the
    // stored clip and not the shown text.
    EXPECT_EQ(pasteboard->text(), "newest\n\n  line");
    // The whole card takes the click, not only its text.
    pasteboard->copyText(QStringLiteral("again not polled"));
    test::click(*tile, QPoint(tile->width() - 3, tile->height() - 3));
    EXPECT_EQ(pasteboard->text(), "newest\n\n  line");
}

TEST_F(LatestClipCardTest, ShowsTheNewestImageAtMost26TallAndCopiesItsBytesBack)
{
    const QByteArray bytes = png({640, 480}, Qt::red);
    copied({{PasteboardType::png, bytes}});
    ASSERT_TRUE(tile->showsImage());
    EXPECT_EQ(tile->accessibleDescription(), QString::fromUtf8("Image · 640×480"));
    const QRectF box = tile->imageRect();
    EXPECT_NEAR(box.height(), LatestClipCard::kMaxImageHeight, 0.01);
    // The width follows from the picture's 4:3 shape: a height of 26 would give about 34.67.
    EXPECT_NEAR(box.width(), LatestClipCard::kMaxImageHeight * 640 / 480, 0.01);
    EXPECT_EQ(box.left(), LatestClipCard::kPadding);  // leading-aligned

    const QImage image = test::renderOnBlack(*tile);
    // The limits leave room for smoothing and blending while still telling red from the black
    // behind it.
    const QRgb inside = image.pixel(box.center().toPoint());
    EXPECT_GT(qRed(inside), 200);
    EXPECT_LT(qGreen(inside), 60);

    pasteboard->copyText(QStringLiteral("not polled"));
    test::click(*tile, tile->rect().center());
    // Equal bytes mean the picture was not decoded and encoded again on its way through the
    // history.
    EXPECT_EQ(pasteboard->data(PasteboardType::png), bytes);
    EXPECT_EQ(pasteboard->types(), QStringList{PasteboardType::png});
}

TEST_F(LatestClipCardTest, IsARealButtonNamedLatestCopyWithItsHelp)
{
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(tile.get());
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->role(), QAccessible::Button);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Latest copy");
    EXPECT_EQ(tile->toolTip(), "Click to copy again");
    EXPECT_EQ(tile->height(), int(LatestClipCard::kContentHeight + 2 * LatestClipCard::kPadding));
    ASSERT_TRUE(accessible->actionInterface());
    EXPECT_TRUE(accessible->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));

    copied({{PasteboardType::plainText, "via a screen reader"}});
    // Read after copied(), so that copy is already counted and a higher number can only come from
    // the press.
    const qint64 before = pasteboard->changeCount();
    // Pressing through accessibility animates the click first; the copy back is a write of its own.
    accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(test::waitFor([&] { return pasteboard->changeCount() > before; }));
    EXPECT_EQ(pasteboard->text(), "via a screen reader");
}

}  // namespace
}  // namespace kovra
