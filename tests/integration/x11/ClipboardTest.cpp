/*
 * Runs the clipboard history against a second X client, in both directions. For incoming copies a
 * test lets the other client take the clipboard, checks that it owns it, then polls and inspects
 * the history; for outgoing ones it writes to the pasteboard and compares what the other client
 * reads. The fixture carries the history and the last handled change count from one poll to the
 * next. The two disabled tests at the end are the other client's side, reporting to the parent in
 * marked lines.
 */
#include "core/ClipboardHistory.h"
#include "system/QtPasteboard.h"

#include "HelperMode.h"
#include "OtherClient.h"
#include "Services.h"

#include <QBuffer>
#include <QClipboard>
#include <QCoreApplication>
#include <QDataStream>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QMimeData>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

namespace kovra {
namespace {

using Content = test::ClipboardContent;
using test::OtherClient;

// Gives pending clipboard events a chance to arrive where a test expects nothing to happen and so
// has no condition to wait for. A round ends early once no event is pending, so 50 ms is roughly
// the upper limit, not a fixed delay.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

QByteArray encode(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    // EXPECT, because gtest's ASSERT macros return without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(writer.write(image));
    return bytes;
}

class ClipboardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KOVRA_REQUIRE(test::missingDisplay());
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        pasteboard = std::make_unique<QtPasteboard>();
        // Whatever the clipboard holds at this point counts as already handled, so leftovers of an
        // earlier test do not enter the history.
        lastChange = pasteboard->changeCount();
    }

    std::optional<QList<ClipItem>> poll()
    {
        std::optional<QList<ClipItem>> next = pollClipboard(*pasteboard, lastChange, clips, 20);
        // The result is the whole new history, not just the added entry. An absent result leaves
        // the old history standing.
        if (next)
            clips = *next;
        return next;
    }

    std::unique_ptr<QtPasteboard> pasteboard;
    qint64 lastChange = 0;
    QList<ClipItem> clips;
};

TEST_F(ClipboardTest, CopiesOfAnotherProgramAreRecorded)
{
    {
        OtherClient other({{PasteboardType::plainText, QStringLiteral("naïve — copied elsewhere ✓").toUtf8()}});
        ASSERT_TRUE(other.owns(*pasteboard, lastChange));
        ASSERT_TRUE(poll());
    }
    ASSERT_EQ(clips.size(), 1);
    EXPECT_EQ(clips.first().text, QStringLiteral("naïve — copied elsewhere ✓"));

    {
        OtherClient other({{PasteboardType::plainText, "second"}});
        ASSERT_TRUE(other.owns(*pasteboard, lastChange));
        ASSERT_TRUE(poll());
    }
    // The newest entry comes first, and the earlier copy stays behind it.
    EXPECT_EQ(clips.first().text, "second");
    EXPECT_EQ(clips.size(), 2);
}

TEST_F(ClipboardTest, PrivateCopiesOfAnotherProgramAreSkipped)
{
    {
        // An ordinary entry goes in first, so the cases below can show that a skipped copy neither
        // adds to the history nor replaces what is there.
        OtherClient other({{PasteboardType::plainText, "public"}});
        ASSERT_TRUE(other.owns(*pasteboard, lastChange));
        ASSERT_TRUE(poll());
    }
    struct Case {
        const char* name;
        Content content;
    };
    const Case cases[] = {
        {"password manager", {{PasteboardType::plainText, "hunter2"}, {PasteboardType::passwordManagerHint, "secret"}}},
        {"concealed", {{PasteboardType::plainText, "hunter3"}, {PasteboardType::concealed, "1"}}},
        {"transient", {{PasteboardType::plainText, "hunter4"}, {PasteboardType::transient, "1"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OtherClient other(c.content);
        ASSERT_TRUE(other.owns(*pasteboard, lastChange));
        // This tests for an absent result: even an unchanged list returned here would count as a
        // recorded change and fail.
        EXPECT_FALSE(poll());
        ASSERT_EQ(clips.size(), 1);
        EXPECT_EQ(clips.first().text, "public");
    }
}

TEST_F(ClipboardTest, AnImageCopyBecomesAnImageEntry)
{
    QImage image(640, 480, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const QByteArray png = encode(image);
    {
        OtherClient other({{PasteboardType::png, png}});
        ASSERT_TRUE(other.owns(*pasteboard, lastChange));
        ASSERT_TRUE(poll());
    }
    ASSERT_EQ(clips.size(), 1);
    EXPECT_TRUE(clips.first().isImage());
    // The entry must keep the PNG exactly as offered; a decoded and re-encoded image could differ
    // in its bytes.
    EXPECT_EQ(clips.first().imageData, png);
    EXPECT_EQ(clips.first().imageDescription(), QString::fromUtf8("Image · 640×480"));
    // At a height of 128 the 640 x 480 image is 640 * 128 / 480 = 170.67 wide, expected as 170.
    EXPECT_EQ(clips.first().thumbnail.size(), QSize(170, 128));
}

TEST_F(ClipboardTest, AnOversizedPngIsRefusedAndItsTextTaken)
{
    // 400 million pixels in about 50 KB.
    QImage huge(20000, 20000, QImage::Format_Mono);
    // At one bit per pixel a row takes 2500 bytes, so the test itself needs 50 MB for the image;
    // at 32 bits it would be 1.6 GB. The uniform fill is what lets the PNG shrink so far.
    huge.fill(0);
    OtherClient other({{PasteboardType::png, encode(huge)}, {PasteboardType::plainText, "caption"}});
    ASSERT_TRUE(other.owns(*pasteboard, lastChange));
    ASSERT_TRUE(poll());
    ASSERT_EQ(clips.size(), 1);
    EXPECT_FALSE(clips.first().isImage());
    EXPECT_EQ(clips.first().text, "caption");
}

TEST_F(ClipboardTest, WhatWasCopiedBeforeStartIsNotRecorded)
{
    OtherClient other({{PasteboardType::plainText, "copied before launch"}});
    ASSERT_TRUE(other.owns(*pasteboard, lastChange));
    settle();

    // A model made now takes the current change count as already handled.
    QtPasteboard fresh;
    qint64 freshChange = fresh.changeCount();
    settle();
    EXPECT_FALSE(pollClipboard(fresh, freshChange, {}, 20));

    // The primary selection (text merely highlighted) is not the clipboard.
    QGuiApplication::clipboard()->setText("highlighted", QClipboard::Selection);
    settle();
    EXPECT_EQ(fresh.changeCount(), freshChange);
}

TEST_F(ClipboardTest, OurCopiesReachOtherPrograms)
{
    pasteboard->writeConcealedText("kovralink://pair?k=secret");
    {
        OtherClient reader;
        const std::optional<QMap<QString, QByteArray>> seen = reader.dump();
        ASSERT_TRUE(seen);
        EXPECT_TRUE(seen->contains(PasteboardType::concealed));
        EXPECT_EQ(seen->value(PasteboardType::passwordManagerHint), "secret");
        EXPECT_EQ(seen->value(PasteboardType::plainText), "kovralink://pair?k=secret");
    }
    // The app's own concealed text falls under the same rule as another program's: it stays out of
    // the history.
    EXPECT_FALSE(poll());
    EXPECT_TRUE(clips.isEmpty());

    // Copying an image entry back gives other programs the original bytes.
    QImage image(32, 16, QImage::Format_RGB32);
    image.fill(Qt::yellow);
    const std::optional<ClipItem> item = imageClip(encode(image), PasteboardType::png);
    ASSERT_TRUE(item);
    copyClip(*pasteboard, *item);
    {
        OtherClient reader;
        const std::optional<QMap<QString, QByteArray>> seen = reader.dump();
        ASSERT_TRUE(seen);
        EXPECT_EQ(seen->value(PasteboardType::png), item->imageData);
    }
    ASSERT_TRUE(poll());
    // The entry built directly and the one recorded from the clipboard must share an id, so the
    // same image is recognised after the round trip.
    EXPECT_EQ(clips.first().id, item->id);
}

// Helper modes, run only in a child process started by the tests above.

TEST(ClipboardHelper, DISABLED_Own)
{
    QFile file(qEnvironmentVariable(test::kClipboardContentVariable));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    Content content;
    QDataStream stream(&file);
    stream >> content;
    auto* mime = new QMimeData;
    // The clipboard takes ownership of this object in setMimeData, so it is not deleted here.
    for (const auto& [type, data] : content)
        mime->setData(type, data);
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setMimeData(mime, QClipboard::Clipboard);
    ASSERT_TRUE(clipboard->ownsClipboard());
    // Sent only after ownership is confirmed, since the parent may start reading as soon as it
    // sees this line.
    test::tellTest("KOVRA-OWNING");

    // Serve the copy until the test closes our input, another client takes the clipboard, or a minute.
    QEventLoop loop;
    // The signal also fires for changes that leave us the owner; only a loss of ownership ends the
    // loop.
    QObject::connect(clipboard, &QClipboard::dataChanged, &loop, [&] {
        if (!clipboard->ownsClipboard())
            loop.quit();
    });
    test::runUntilInputCloses(loop, std::chrono::milliseconds(60000));
}

TEST(ClipboardHelper, DISABLED_Dump)
{
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    ASSERT_TRUE(mime);
    // Base64 keeps each type on one line: raw data may hold line breaks, or zero bytes at which %s
    // would stop.
    for (const QString& type : mime->formats())
        std::printf("KOVRA-TYPE %s %s\n", qPrintable(type), mime->data(type).toBase64().constData());
    // The end mark tells a complete dump from one cut short, even when the clipboard offers no
    // types at all.
    std::printf("KOVRA-DUMP-END\n");
    std::fflush(stdout);
}

}  // namespace
}  // namespace kovra
