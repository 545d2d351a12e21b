#include "core/ClipboardHistory.h"
#include "system/X11Pasteboard.h"

#include "HelperMode.h"
#include "OtherClient.h"
#include "Services.h"
#include "WaitFor.h"
#include "X11ClipboardOwner.h"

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
using namespace std::chrono_literals;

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

// The desktop pasteboard against real owners: Qt programs (OtherClient) and bare X clients that do what
// Qt will not (X11ClipboardOwner: never answer, send in small pieces, tell what they were asked).
class ClipboardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KOVRA_REQUIRE(test::missingDisplay());
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        watch();
    }

    // Starts reading as the history does, with a bound short enough for a quick test.
    void watch(std::chrono::milliseconds answerTimeout = 300ms)
    {
        reads.clear();
        checked = 0;
        pasteboard = std::make_unique<X11Pasteboard>(X11ClipboardReader::Options{{}, answerTimeout, 10s});
        pasteboard->watch(&context, &nextClipType, [this](const PasteboardSnapshot& read) { reads << read; });
        ASSERT_TRUE(test::waitFor([&] { return pasteboard->isListening(); }));
    }

    // The first read not looked at yet that meets `wanted`; the reads before it are passed over.
    std::optional<PasteboardSnapshot> readWhere(const std::function<bool(const PasteboardSnapshot&)>& wanted)
    {
        std::optional<PasteboardSnapshot> found;
        test::waitFor(
            [&] {
                for (; checked < reads.size() && !found; ++checked)
                    if (wanted(reads.at(checked)))
                        found = reads.at(checked);
                return found.has_value();
            },
            10s);
        return found;
    }
    std::optional<PasteboardSnapshot> readOffering(const QString& type)
    {
        return readWhere([&](const PasteboardSnapshot& read) { return read.types.contains(type); });
    }

    QObject context;
    std::unique_ptr<X11Pasteboard> pasteboard;
    QList<PasteboardSnapshot> reads;
    qsizetype checked = 0;
};

QStringList asked(const PasteboardSnapshot& read)
{
    QStringList types;
    for (const auto& [type, bytes] : read.fetched)
        types << type;
    return types;
}

TEST_F(ClipboardTest, CopiesOfAnotherProgramAreReadAsTheHistoryWantsThem)
{
    {
        OtherClient other({{PasteboardType::plainText, QStringLiteral("naïve — copied elsewhere ✓").toUtf8()}});
        ASSERT_TRUE(other.owns());
        const std::optional<PasteboardSnapshot> read = readOffering(other.ownerType());
        ASSERT_TRUE(read);
        EXPECT_TRUE(read->failure.isEmpty()) << read->failure.toStdString();
        EXPECT_EQ(asked(*read), QStringList{PasteboardType::plainText});
        EXPECT_EQ(read->text(), QStringLiteral("naïve — copied elsewhere ✓"));
        EXPECT_GT(read->changeCount, 0);
    }

    // An image: only its PNG is fetched, and it becomes an entry with a thumbnail.
    QImage image(640, 480, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const QByteArray png = encode(image);
    OtherClient other({{PasteboardType::png, png}, {PasteboardType::plainText, "caption"}});
    ASSERT_TRUE(other.owns());
    const std::optional<PasteboardSnapshot> read = readOffering(other.ownerType());
    ASSERT_TRUE(read);
    EXPECT_EQ(asked(*read), QStringList{PasteboardType::png});
    const std::optional<ClipItem> item = clipItem(*read);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->imageData, png);
    EXPECT_EQ(item->imageDescription(), QString::fromUtf8("Image · 640×480"));
    EXPECT_EQ(item->thumbnail.size(), QSize(170, 128));
}

TEST_F(ClipboardTest, PrivateCopiesArePassedOverFromTheirTypesAlone)
{
    struct Case {
        const char* name;
        const char* marker;
    };
    const Case cases[] = {
        {"password manager", "x-kde-passwordManagerHint"},
        {"concealed", "org.nspasteboard.ConcealedType"},
        {"transient", "org.nspasteboard.TransientType"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::X11ClipboardOwner owner({{{"UTF8_STRING", "hunter2"}, {c.marker, "secret"}}});
        ASSERT_TRUE(owner.waitOwning());
        const std::optional<PasteboardSnapshot> read = readOffering(QString::fromLatin1(c.marker));
        ASSERT_TRUE(read);
        EXPECT_TRUE(read->fetched.isEmpty());
        EXPECT_TRUE(read->types.contains(PasteboardType::plainText));
        // Asked for its list of types and nothing else: the secret never left the owner.
        EXPECT_EQ(owner.asked(), QStringList{"TARGETS"});
        EXPECT_FALSE(clipItem(*read));
    }
}

TEST_F(ClipboardTest, AnOwnerThatNeverAnswersIsGivenUpAndTheNextCopyRead)
{
    {
        test::X11ClipboardOwner frozen({{{"UTF8_STRING", "never given"}}, false});
        ASSERT_TRUE(frozen.waitOwning());
        const std::optional<PasteboardSnapshot> read = readWhere([](const PasteboardSnapshot&) { return true; });
        ASSERT_TRUE(read);
        EXPECT_EQ(read->failure, "the owner did not answer in time");
        EXPECT_TRUE(read->types.isEmpty());
        EXPECT_EQ(frozen.asked(), QStringList{"TARGETS"});
    }
    // One that takes the clipboard again and again while its requests hang: each newer copy cuts the
    // wait for the one before short.
    {
        test::X11ClipboardOwner frozen({{{"UTF8_STRING", "never given"}}, false, 0, false, 50ms});
        ASSERT_TRUE(frozen.waitOwning());
        const std::optional<PasteboardSnapshot> cut =
            readWhere([](const PasteboardSnapshot& read) { return read.failure == "a newer copy came first"; });
        ASSERT_TRUE(cut);
    }
    // The next copy of a program that answers is read as usual.
    OtherClient other({{PasteboardType::plainText, "after the frozen one"}});
    ASSERT_TRUE(other.owns());
    const std::optional<PasteboardSnapshot> read = readOffering(other.ownerType());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->text(), "after the frozen one");
}

TEST_F(ClipboardTest, LargeCopiesArriveInPiecesAndTooLargeOnesAreLeft)
{
    watch(2s);
    // 6 MB in pieces of 64 KB.
    QByteArray large(6'000'000, '\0');
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = char('a' + i % 23);
    {
        test::X11ClipboardOwner owner({{{"UTF8_STRING", large}}, true, 64 * 1024});
        ASSERT_TRUE(owner.waitOwning());
        const std::optional<PasteboardSnapshot> read = readOffering(PasteboardType::plainText);
        ASSERT_TRUE(read);
        EXPECT_TRUE(read->failure.isEmpty()) << read->failure.toStdString();
        EXPECT_EQ(read->data(PasteboardType::plainText), large);
        EXPECT_EQ(owner.served(), 1);
    }
    // A Qt program hands a copy this large over in its own pieces.
    {
        const QByteArray huge = large.repeated(3);
        OtherClient other({{PasteboardType::plainText, huge}});
        ASSERT_TRUE(other.owns());
        const std::optional<PasteboardSnapshot> read = readOffering(other.ownerType());
        ASSERT_TRUE(read);
        EXPECT_TRUE(read->failure.isEmpty()) << read->failure.toStdString();
        EXPECT_EQ(read->data(PasteboardType::plainText), huge);
    }

    // Past the limit, whether the owner says so up front or not: that type is left, the next one fetched.
    for (const bool hidesSize : {false, true}) {
        SCOPED_TRACE(hidesSize ? "size hidden" : "size announced");
        const QByteArray oversized(kMaxPasteboardTypeBytes + 1, 'x');
        test::X11ClipboardOwner owner(
            {{{"image/png", oversized}, {"UTF8_STRING", "caption"}}, true, 1024 * 1024, hidesSize});
        ASSERT_TRUE(owner.waitOwning());
        const std::optional<PasteboardSnapshot> read = readOffering(PasteboardType::png);
        ASSERT_TRUE(read);
        EXPECT_EQ(asked(*read), (QStringList{PasteboardType::png, PasteboardType::plainText}));
        EXPECT_TRUE(read->data(PasteboardType::png).isEmpty());
        EXPECT_EQ(read->text(), "caption");
    }
}

TEST_F(ClipboardTest, WhatWasCopiedBeforeWatchingIsNotRead)
{
    OtherClient other({{PasteboardType::plainText, "copied before launch"}});
    ASSERT_TRUE(other.owns());
    watch();
    settle();
    // The primary selection (text merely highlighted) is not the clipboard.
    QGuiApplication::clipboard()->setText("highlighted", QClipboard::Selection);
    test::waitFor([] { return false; }, 200ms);
    EXPECT_TRUE(reads.isEmpty());
}

TEST_F(ClipboardTest, OurCopiesReachOtherProgramsAndCountAsChanges)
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
    // Read back from this process's own main loop, and passed over.
    const std::optional<PasteboardSnapshot> concealed = readOffering(PasteboardType::concealed);
    ASSERT_TRUE(concealed);
    EXPECT_TRUE(concealed->fetched.isEmpty());

    // Copying an image entry back gives other programs the original bytes, and is read again.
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
    const std::optional<PasteboardSnapshot> back = readOffering(PasteboardType::png);
    ASSERT_TRUE(back);
    EXPECT_GT(back->changeCount, concealed->changeCount);
    const std::optional<ClipItem> again = clipItem(*back);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->id, item->id);

    // Writing the same text twice is two changes.
    pasteboard->writeText("twice");
    const std::optional<PasteboardSnapshot> first = readWhere([](const PasteboardSnapshot& read) { return read.text() == "twice"; });
    pasteboard->writeText("twice");
    const std::optional<PasteboardSnapshot> second = readWhere([](const PasteboardSnapshot& read) { return read.text() == "twice"; });
    ASSERT_TRUE(first && second);
    EXPECT_GT(second->changeCount, first->changeCount);
}

TEST_F(ClipboardTest, ACopiedFileListAloneGivesNoText)
{
    test::X11ClipboardOwner owner({{{"text/uri-list", "file:///tmp/a.txt\r\n"}, {"image/png", "its icon"}}});
    ASSERT_TRUE(owner.waitOwning());
    const std::optional<PasteboardSnapshot> read = readOffering(PasteboardType::fileURL);
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->types.contains(PasteboardType::plainText));
    EXPECT_TRUE(read->fetched.isEmpty());
    EXPECT_FALSE(clipItem(*read));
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
