/*
 * Runs QtPasteboard against the application's own Qt clipboard and checks change counting, the
 * formats read back and what the clipboard history makes of them. The clipboard is shared by the
 * whole process, so each test puts its own content there before reading any, and change counts are
 * compared with an earlier count instead of a fixed number.
 */
#include "system/QtPasteboard.h"

#include "core/ClipboardHistory.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

namespace kovra {
namespace {

// The in-process clipboard of the offscreen platform; tests/integration/x11/ClipboardTest covers the
// X11 clipboard shared with other programs.
TEST(QtPasteboardTest, EveryWriteCountsAsAChange)
{
    QtPasteboard pasteboard;
    const qint64 start = pasteboard.changeCount();
    pasteboard.writeText("one");
    const qint64 afterOne = pasteboard.changeCount();
    EXPECT_GT(afterOne, start);
    // The same text again must still raise the count: it follows writes, not differences in
    // content.
    pasteboard.writeText("one");
    EXPECT_GT(pasteboard.changeCount(), afterOne);

    // Another hand setting the clipboard counts too.
    const qint64 before = pasteboard.changeCount();
    QGuiApplication::clipboard()->setText("elsewhere");
    EXPECT_GT(pasteboard.changeCount(), before);
    EXPECT_EQ(pasteboard.text(), "elsewhere");
}

TEST(QtPasteboardTest, ReadsBackWhatWasWritten)
{
    QtPasteboard pasteboard;
    // The outer spaces and the line break show that nothing is trimmed or joined on the way.
    pasteboard.writeText("  line one\nline two ");
    EXPECT_EQ(pasteboard.text(), "  line one\nline two ");
    EXPECT_TRUE(pasteboard.types().contains(PasteboardType::plainText));

    // A real PNG is encoded because the history item further down reports the picture's size, 5×4.
    QImage image(5, 4, QImage::Format_RGB32);
    image.fill(Qt::green);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.save(&buffer, "PNG"));
    pasteboard.writeData(PasteboardType::png, png);
    // The exact list shows that writing the image also removed the text written earlier.
    EXPECT_EQ(pasteboard.types(), QStringList{PasteboardType::png});
    EXPECT_EQ(pasteboard.data(PasteboardType::png), png);
    EXPECT_TRUE(pasteboard.data(PasteboardType::tiff).isEmpty());
    EXPECT_FALSE(pasteboard.text());

    const std::optional<ClipItem> item = clipItem(pasteboard);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->imageDescription(), QString::fromUtf8("Image · 5×4"));
}

TEST(QtPasteboardTest, AUrlListAloneIsNotText)
{
    QtPasteboard pasteboard;
    auto* mime = new QMimeData;
    // QMimeData can answer a request for text from its URLs, so text() has to tell that apart from
    // text really copied.
    mime->setUrls({QUrl::fromLocalFile("/tmp/a.txt")});
    // The clipboard takes ownership of the mime data, so it must not be deleted here.
    QGuiApplication::clipboard()->setMimeData(mime);
    EXPECT_FALSE(pasteboard.text());
    EXPECT_FALSE(clipItem(pasteboard));
}

TEST(QtPasteboardTest, ConcealedCopiesCarryBothMarkersAndAreNotRecorded)
{
    QtPasteboard pasteboard;
    qint64 last = pasteboard.changeCount();
    pasteboard.writeConcealedText("kovralink://pair?key=abc");
    const QStringList types = pasteboard.types();
    EXPECT_TRUE(types.contains(PasteboardType::concealed));
    EXPECT_EQ(pasteboard.data(PasteboardType::passwordManagerHint), "secret");
    // The markers leave the text itself readable, so pasting still works.
    EXPECT_EQ(pasteboard.text(), "kovralink://pair?key=abc");
    // The poll returns no item yet moves last up to the current count, so the same copy is not
    // looked at again on the next poll.
    EXPECT_FALSE(pollClipboard(pasteboard, last, {}, 20));
    EXPECT_EQ(last, pasteboard.changeCount());
}

}  // namespace
}  // namespace kovra
