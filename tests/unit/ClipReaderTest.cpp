/*
 * Copies text and pictures to a fake pasteboard and checks what ClipReader publishes, when and in
 * which order. The fixture turns each finished read into a string in `published`, so a test can
 * compare whole sequences. Text copied while the reader is idle is published before the copy
 * returns, while a picture needs the event loop to run until its decode is done.
 */
#include "core/ClipReader.h"

#include "FakePasteboard.h"
#include "WaitFor.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <gtest/gtest.h>

namespace kovra {
namespace {

QByteArray pngOf(QSize size, QColor color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return bytes;
}

class ClipReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QObject::connect(&reader, &ClipReader::finished, &reader, [this] {
            const ClipRead& read = reader.latest();
            // A picture gives its description, text gives itself, and a read without an entry
            // gives "-".
            published << QStringLiteral("%1:%2").arg(read.changeCount).arg(
                read.item ? (read.item->isImage() ? read.item->imageDescription() : *read.item->text) : QString("-"));
        });
    }

    std::shared_ptr<test::FakePasteboard> pasteboard = std::make_shared<test::FakePasteboard>();
    // Built from the pasteboard, so it has to be declared after it.
    ClipReader reader{pasteboard};
    QStringList published;  // each finished read as change:entry
};

TEST_F(ClipReaderTest, TextIsTakenAtOnceAndImagesWhenTheirThumbnailIsMade)
{
    pasteboard->copyText("plain");
    EXPECT_EQ(published, QStringList{"1:plain"});

    // The picture is decoded on the reader's own thread: nothing is published before its thumbnail.
    pasteboard->copy({{PasteboardType::png, pngOf({1600, 1200}, Qt::green)}});
    EXPECT_EQ(reader.latest().changeCount, 1);
    ASSERT_TRUE(test::waitFor([&] { return published.size() == 2; }));
    EXPECT_EQ(published.last(), QString::fromUtf8("2:Image · 1600×1200"));
    ASSERT_TRUE(reader.latest().item);
    // Scaled to a height of 128: 1600 x 128 / 1200 = 170.7, cut to 170.
    EXPECT_EQ(reader.latest().item->thumbnail.size(), QSize(170, 128));
}

TEST_F(ClipReaderTest, ReadsStayInOrderAndOnlyTheNewestWaitsBehindADecode)
{
    pasteboard->copy({{PasteboardType::png, pngOf({3000, 2000}, Qt::blue)}});
    // Copied while the picture is decoded: the text may not overtake it, and the newest waiting read
    // replaces the one before.
    pasteboard->copyText("waits, then is replaced");
    pasteboard->copyText("newest");
    pasteboard->copy({{PasteboardType::plainText, "hunter2"}, {PasteboardType::concealed, {}}});
    pasteboard->copyText("newest of all");
    ASSERT_TRUE(test::waitFor([&] { return published.size() == 2; }));
    // Five copies, two reads: changes 2 to 4 waited in turn and were replaced, the concealed one
    // included.
    EXPECT_EQ(published, (QStringList{QString::fromUtf8("1:Image · 3000×2000"), "5:newest of all"}));
}

TEST(ClipReaderLifetimeTest, ADecodeUnderWayWhenTheReaderGoesLandsNowhere)
{
    auto pasteboard = std::make_shared<test::FakePasteboard>();
    auto reader = std::make_unique<ClipReader>(pasteboard);
    bool published = false;
    QObject::connect(reader.get(), &ClipReader::finished, [&] { published = true; });
    pasteboard->copy({{PasteboardType::png, pngOf({3000, 2000}, Qt::red)}});
    reader.reset();
    // Gives a late result time to arrive before the check that none did.
    test::waitFor([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_FALSE(published);
    // No one watches any more: a copy is simply not read.
    pasteboard->copyText("after");
    // The one read is the picture's; the text copied afterwards adds none.
    EXPECT_EQ(pasteboard->reads(), 1);
}

}  // namespace
}  // namespace kovra
