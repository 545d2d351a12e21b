/*
 * Feeds a fake pasteboard and checks what the clipboard history makes of it. Each copy runs the
 * watcher callback, which stores the fetched snapshot in lastRead; poll() then turns that snapshot
 * into a clip and lets pollClipboard decide whether the list changes. Fetching therefore happens
 * at copy time and recording at poll time, and the tests count reads to keep the two apart. The
 * fixture carries lastChange and clips from one poll to the next, so the order of copies and polls
 * matters. The rules for image budgets and descriptions are tested directly on hand-made clips.
 */
#include "core/ClipboardHistory.h"

#include "FakePasteboard.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <gtest/gtest.h>

namespace kovra {
namespace {

using test::FakePasteboard;

// Writes the image into bytes through the buffer, which only refers to the array. A failed write
// is an EXPECT because ASSERT needs a void function, so the caller still gets whatever was
// written.
QByteArray encode(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
    return bytes;
}

// A single flat colour lets a test recognise the picture in a scaled thumbnail by checking one
// pixel.
QByteArray imageBytes(QSize size, const char* format = "png", QColor color = Qt::red)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return encode(image, format);
}

QStringList ids(const QList<ClipItem>& clips)
{
    QStringList ids;
    for (const ClipItem& clip : clips)
        ids << clip.id;
    return ids;
}

// An entry with a chosen weight for the budget tests: a positive count gives filler bytes that are
// no real picture, zero gives a text entry whose text equals its id.
ClipItem sized(const char* id, qsizetype imageBytes)
{
    ClipItem item;
    item.id = QString::fromLatin1(id);
    if (imageBytes > 0)
        item.imageData = QByteArray(imageBytes, 'x');
    else
        item.text = item.id;
    return item;
}

// The types in the order they were fetched, so a test can check both which were read and which was
// tried first.
QStringList asked(const PasteboardSnapshot& read)
{
    QStringList types;
    for (const auto& [type, bytes] : read.fetched)
        types << type;
    return types;
}

// The history's rules on the reads of a pasteboard; the model makes each entry the same way, off the main
// thread (ClipReaderTest).
class ClipboardHistoryTest : public ::testing::Test {
protected:
    void SetUp() override { watch(pasteboard); }

    // nextClipType chooses what is fetched from each change. Every watched pasteboard reports to
    // the same lastRead, so a test that watches a second one gets its snapshots through the same
    // poll().
    void watch(FakePasteboard& watched)
    {
        watched.watch(&context, &nextClipType, [this](const PasteboardSnapshot& read) { lastRead = read; });
    }

    // Polls like the model; the history lives here as it would in the model.
    bool poll(qint64 clipboardSize = 20)
    {
        // Built again from lastRead at each poll, so polling twice without a copy presents the
        // same change count twice. The clip is empty when the snapshot holds nothing to record.
        const ClipRead latest{lastRead.changeCount, clipItem(lastRead)};
        const std::optional<QList<ClipItem>> next = pollClipboard(latest, lastChange, clips, clipboardSize);
        // An empty result means the list stays as it is; otherwise the result is the whole new
        // list, not just the new entry. pollClipboard also moves lastChange forward by itself.
        if (next)
            clips = *next;
        return next.has_value();
    }

    QObject context;
    FakePasteboard pasteboard;
    PasteboardSnapshot lastRead;
    qint64 lastChange = 0;
    QList<ClipItem> clips;
};

TEST_F(ClipboardHistoryTest, ContentBeforeStartIsNotRecorded)
{
    // The copy is made before watching starts, so it must be neither fetched nor recorded.
    FakePasteboard before;
    before.copyText("copied before launch");
    watch(before);
    EXPECT_FALSE(poll());
    EXPECT_EQ(before.reads(), 0);
}

TEST_F(ClipboardHistoryTest, TextIsRecordedNewestFirstAndDeduplicated)
{
    pasteboard.copyText("alpha");
    EXPECT_TRUE(poll());
    pasteboard.copyText("  beta\n");
    EXPECT_TRUE(poll());
    pasteboard.copyText("alpha");
    EXPECT_TRUE(poll());
    // Three copies give two entries: the second "alpha" has the same id as the first, its own
    // text, so the old entry goes and the new one leads.
    EXPECT_EQ(ids(clips), (QStringList{"alpha", "  beta\n"}));
    // Kept exactly as copied, not trimmed.
    EXPECT_EQ(clips.at(1).text, "  beta\n");
    EXPECT_FALSE(clips.at(1).isImage());
}

TEST_F(ClipboardHistoryTest, EachChangeIsLookedAtOnce)
{
    pasteboard.copyText(" \n\t ");
    EXPECT_FALSE(poll());
    // Blank text can be recognised only by fetching it, so the first look costs reads. The second
    // poll sees the same change and must add none.
    const int reads = pasteboard.reads();
    EXPECT_GT(reads, 0);
    EXPECT_FALSE(poll());
    EXPECT_EQ(pasteboard.reads(), reads);
    EXPECT_TRUE(clips.isEmpty());

    pasteboard.copyText("");
    EXPECT_FALSE(poll());
    pasteboard.copy({});
    EXPECT_FALSE(poll());
    EXPECT_TRUE(clips.isEmpty());
    // Changes that recorded nothing still count as seen; otherwise each later poll would look at
    // them again.
    EXPECT_EQ(lastChange, pasteboard.changeCount());
}

TEST_F(ClipboardHistoryTest, PrivateCopiesAreNeverRecorded)
{
    struct Case {
        const char* name;
        QString marker;
        QByteArray value;
    };
    // The hint appears with two different values because its presence decides, not what it holds.
    // The first two markers carry no value at all.
    const Case cases[] = {
        {"concealed", PasteboardType::concealed, {}},
        {"transient", PasteboardType::transient, {}},
        {"password manager hint", PasteboardType::passwordManagerHint, "secret"},
        {"password manager hint of any value", PasteboardType::passwordManagerHint, "other"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a history of one visible entry, so a private copy that slipped in
        // would show as a second id.
        clips.clear();
        pasteboard.copyText("visible");
        ASSERT_TRUE(poll());
        // Passed over from its types alone: not one byte of it is fetched.
        const int reads = pasteboard.reads();
        pasteboard.copy({{PasteboardType::plainText, "hunter2"}, {c.marker, c.value}});
        // Checked before poll(), since fetching takes place during the copy itself.
        EXPECT_EQ(pasteboard.reads(), reads);
        EXPECT_FALSE(poll());
        EXPECT_EQ(ids(clips), QStringList{"visible"});
    }

    // Our own concealed copy (the pairing link) is skipped too.
    pasteboard.writeConcealedText("kovralink://pair?k=secret");
    EXPECT_FALSE(poll());
    EXPECT_EQ(ids(clips), QStringList{"visible"});
}

TEST_F(ClipboardHistoryTest, ImagesAreKeptAsBytesWithAThumbnail)
{
    const QByteArray png = imageBytes({2880, 1800});
    pasteboard.copy({{PasteboardType::png, png}, {PasteboardType::plainText, "alt text"}});
    ASSERT_TRUE(poll());
    ASSERT_EQ(clips.size(), 1);
    // Taken as a copy because later polls replace clips, which would leave a reference dangling.
    const ClipItem item = clips.first();
    EXPECT_TRUE(item.isImage());
    EXPECT_TRUE(item.id.startsWith("image-"));
    // The text offered beside the picture is ignored once the PNG is usable.
    EXPECT_FALSE(item.text);
    EXPECT_EQ(item.imageData, png);
    EXPECT_EQ(item.imageType, PasteboardType::png);
    EXPECT_EQ(item.imageSize, QSize(2880, 1800));
    EXPECT_EQ(item.imageDescription(), QString::fromUtf8("Image · 2880×1800"));
    // A small picture for the views, the shape kept; the full one is never held decoded.
    EXPECT_EQ(item.thumbnail.size(), QSize(192, 120));
    // 2880 / 192 = 15 and 1800 / 15 = 120, so both sides shrink by the same factor. The pixel
    // shows that the thumbnail was really painted.
    EXPECT_EQ(item.thumbnail.pixelColor(10, 10), QColor(Qt::red));

    // The same bytes again give the same entry, moved to the front.
    pasteboard.copyText("between");
    ASSERT_TRUE(poll());
    pasteboard.copy({{PasteboardType::png, png}});
    ASSERT_TRUE(poll());
    // This copy has no text beside it, yet the id is the same: it depends on the image bytes and
    // not on what else was offered.
    EXPECT_EQ(ids(clips), (QStringList{item.id, "between"}));
}

TEST_F(ClipboardHistoryTest, SmallImagesAreNotEnlarged)
{
    pasteboard.copy({{PasteboardType::png, imageBytes({3, 2})}});
    ASSERT_TRUE(poll());
    EXPECT_EQ(clips.first().thumbnail.size(), QSize(3, 2));
    EXPECT_EQ(clips.first().imageDescription(), QString::fromUtf8("Image · 3×2"));
}

TEST_F(ClipboardHistoryTest, ImageTypesAreTriedInOrder)
{
    // The TIFF differs from the PNGs in size, so the recorded size shows which of the two was
    // used.
    const QByteArray tiff = imageBytes({40, 30}, "tiff", Qt::blue);
    QByteArray padded = imageBytes({20, 10});
    // Zeros after the end of the PNG data do not stop it from decoding, so the file reaches the
    // exact limit and is still a 20×10 picture. One more byte makes oversized.
    padded.append(QByteArray(kMaxClipImageBytes - padded.size(), '\0'));  // the largest PNG taken
    QByteArray oversized = padded + '\0';

    struct Case {
        const char* name;
        QList<QPair<QString, QByteArray>> content;
        const char* type;  // nullptr: recorded as text
        QSize size;
        QStringList fetched;  // in the order asked; nothing more is read
    };
    // Order of preference is PNG, TIFF, text, whatever order the pasteboard lists them in: the
    // first case offers the TIFF first and still only the PNG is fetched. A type that is too big
    // or does not decode costs one fetch and passes the turn on. A file URL rules out images
    // before any is fetched.
    const Case cases[] = {
        {"a PNG wins over a TIFF", {{PasteboardType::tiff, tiff}, {PasteboardType::png, imageBytes({8, 8})}, {PasteboardType::plainText, "caption"}},
         "image/png", {8, 8}, {"image/png"}},
        {"a PNG of 24,999,999 bytes is taken", {{PasteboardType::png, padded}}, "image/png", {20, 10}, {"image/png"}},
        {"a PNG of 25,000,000 bytes gives way to the TIFF",
         {{PasteboardType::png, oversized}, {PasteboardType::tiff, tiff}}, "image/tiff", {40, 30}, {"image/png", "image/tiff"}},
        {"an undecodable PNG gives way to the TIFF",
         {{PasteboardType::png, "not a png"}, {PasteboardType::tiff, tiff}}, "image/tiff", {40, 30}, {"image/png", "image/tiff"}},
        {"a TIFF's bytes under the PNG type are not decoded as a TIFF",
         {{PasteboardType::png, tiff}, {PasteboardType::plainText, "caption"}}, nullptr, {}, {"image/png", "text/plain"}},
        {"no usable image gives the text",
         {{PasteboardType::png, oversized}, {PasteboardType::tiff, "junk"}, {PasteboardType::plainText, "caption"}}, nullptr, {},
         {"image/png", "image/tiff", "text/plain"}},
        {"a copied file is never an image",
         {{PasteboardType::fileURL, "file:///home/u/a.png\r\n"}, {PasteboardType::png, imageBytes({8, 8})},
          {PasteboardType::plainText, "/home/u/a.png"}},
         nullptr, {}, {"text/plain"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pasteboard.copy(c.content);
        EXPECT_EQ(asked(lastRead), c.fetched);
        // Made straight from the snapshot without poll(), so the cases do not depend on the
        // history or on each other.
        const std::optional<ClipItem> item = clipItem(lastRead);
        ASSERT_TRUE(item);
        if (c.type) {
            EXPECT_EQ(item->imageType, c.type);
            EXPECT_EQ(item->imageSize, c.size);
            EXPECT_FALSE(item->thumbnail.isNull());
        } else {
            EXPECT_FALSE(item->isImage());
            EXPECT_EQ(item->text, item->id);
        }
    }
}

// Global because a Qt message handler is a plain function pointer and cannot capture a local list.
QStringList decoderWarnings;

// Ignores the severity, so a debug message from the decoder would count as much as a warning.
void collectWarnings(QtMsgType, const QMessageLogContext&, const QString& message)
{
    decoderWarnings << message;
}

TEST_F(ClipboardHistoryTest, ImagesTooLargeToDecodeAreRefusedFromTheirHeader)
{
    // 400 million pixels in about 50 KB: one bit per pixel, all zero.
    QImage huge(20000, 20000, QImage::Format_Mono);
    huge.fill(0);
    const QByteArray bomb = encode(huge, "png");
    // Guards the premise: the file is small in bytes, so a refusal must come from its dimensions.
    // Unpacked it would take 20000 × 20000 / 8 = 50,000,000 bytes.
    ASSERT_LT(bomb.size(), 1'000'000);

    decoderWarnings.clear();
    // The handler is process-wide. Results are kept in locals until it is restored, since a
    // failing ASSERT in between would return and leave it installed for later tests.
    const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
    pasteboard.copy({{PasteboardType::png, bomb}, {PasteboardType::plainText, "fallback"}});
    const bool recorded = poll();
    // Asked directly as well, because the fallback text alone would not show why the image was
    // passed over.
    const std::optional<ClipItem> image = imageClip(bomb, PasteboardType::png);
    qInstallMessageHandler(previous);
    ASSERT_TRUE(recorded);
    EXPECT_EQ(ids(clips), QStringList{"fallback"});
    EXPECT_FALSE(image);
    // The decoder never started: it would have met its own allocation limit and said so.
    EXPECT_EQ(decoderWarnings, QStringList());

    // The largest picture allowed is taken.
    QImage largest(8192, 8192, QImage::Format_Mono);
    // 8192 × 8192 is 67,108,864 pixels, against the 400,000,000 refused above.
    largest.fill(0);
    EXPECT_TRUE(imageClip(encode(largest, "png"), PasteboardType::png));
}

TEST_F(ClipboardHistoryTest, HistoryLengthFollowsTheSettingAtTheNextChange)
{
    for (int i = 0; i < 20; ++i) {
        pasteboard.copyText(QString::number(i));
        ASSERT_TRUE(poll(20));
    }
    EXPECT_EQ(clips.size(), 20);
    // Lowering the size trims only when something new is copied.
    EXPECT_FALSE(poll(5));
    EXPECT_EQ(clips.size(), 20);
    pasteboard.copyText("new");
    ASSERT_TRUE(poll(5));
    // The new entry counts towards the five, so four of the twenty older ones remain.
    EXPECT_EQ(ids(clips), (QStringList{"new", "19", "18", "17", "16"}));

    // Lengths of zero or below still keep the newest entry: polling with -4 leaves a history of
    // just "-4".
    for (const qint64 size : {qint64(0), qint64(-4)}) {
        SCOPED_TRACE(size);
        pasteboard.copyText(QString::number(size));
        ASSERT_TRUE(poll(size));
        EXPECT_EQ(ids(clips), QStringList{QString::number(size)});
    }
}

TEST(ClipboardHistoryRules, ImageBudgetDropsOlderImagesThatDoNotFit)
{
    // Newest first: the middle image no longer fits, the smaller older one still does; text always stays.
    const QList<ClipItem> kept = capImages({sized("a", 150), sized("t1", 0), sized("b", 60), sized("c", 40), sized("t2", 0)}, 200);
    // Against 200: a makes 150, b would make 210 and is dropped without being counted, c makes 190
    // and stays.
    EXPECT_EQ(ids(kept), (QStringList{"a", "t1", "c", "t2"}));
    // Exactly 200 still fits, and then not even one byte more does. At 201 even the newest image
    // is dropped, which leaves room for the older one.
    EXPECT_EQ(ids(capImages({sized("a", 200), sized("b", 1)}, 200)), QStringList{"a"});
    EXPECT_EQ(ids(capImages({sized("a", 201), sized("b", 1)}, 200)), QStringList{"b"});
    EXPECT_TRUE(capImagesSelfCheck());
}

TEST(ClipboardHistoryRules, RecordingAppliesTheTwoHundredMegabyteBudget)
{
    const QList<ClipItem> older{sized("b", 60'000'000), sized("c", 40'000'000)};
    // The new clip is counted first: 150 + 60 million is over the budget, 150 + 40 million is
    // within it. The limit of 20 entries plays no part here.
    const QList<ClipItem> history = recordClip(older, sized("a", 150'000'000), 20);
    EXPECT_EQ(ids(history), (QStringList{"a", "c"}));
}

TEST_F(ClipboardHistoryTest, CopyingAnEntryBackMovesItToTheFront)
{
    const QByteArray png = imageBytes({16, 16});
    pasteboard.copy({{PasteboardType::png, png}});
    ASSERT_TRUE(poll());
    pasteboard.copyText("text");
    ASSERT_TRUE(poll());
    // A copy again, since clips is replaced by the polls below while this entry is still compared.
    const ClipItem image = clips.at(1);

    copyClip(pasteboard, image);
    // The image goes back under its own type with the same bytes, which is why the next poll finds
    // the same id and moves the entry instead of adding one.
    EXPECT_EQ(pasteboard.content(), (QList<QPair<QString, QByteArray>>{{PasteboardType::png, png}}));
    ASSERT_TRUE(poll());
    EXPECT_EQ(ids(clips), (QStringList{image.id, "text"}));

    // After the move above the text sits at index 1, so this brings the older entry forward once
    // more.
    copyClip(pasteboard, clips.at(1));
    EXPECT_EQ(pasteboard.text(), "text");
    ASSERT_TRUE(poll());
    EXPECT_EQ(ids(clips), (QStringList{"text", image.id}));
}

TEST(ClipItemTest, DescriptionWithoutASizeIsImage)
{
    // imageSize is left unset, so the description has no dimensions to show and must not print
    // empty ones.
    ClipItem item;
    item.id = "image-1";
    item.imageData = "x";
    EXPECT_EQ(item.imageDescription(), "Image");
}

}  // namespace
}  // namespace kovra
