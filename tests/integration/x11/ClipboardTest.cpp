#include "model/ClipboardHistory.h"
#include "system/QtPasteboard.h"

#include "Services.h"

#include <QBuffer>
#include <QClipboard>
#include <QCoreApplication>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QMimeData>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <functional>

namespace kovra {
namespace {

using Content = QList<QPair<QString, QByteArray>>;

const char* const kContentVariable = "KOVRA_TEST_CLIPBOARD_CONTENT";
// Each copy made by another client also carries this type with a fresh value, so a test can tell
// when the clipboard it sees is that copy and not a previous one.
const QString kOwnerType = QStringLiteral("application/x-kovra-test-owner");

// Runs the event loop until the condition holds or the time is up; true when it holds.
bool waitUntil(const std::function<bool()>& condition, int milliseconds = 10000)
{
    const QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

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
    EXPECT_TRUE(writer.write(image));
    return bytes;
}

// Another X client: this test program run again in a helper mode (the disabled tests below), owning
// the clipboard with the given content until it is stopped.
class OtherClient {
public:
    explicit OtherClient(Content content) : m_id(QUuid::createUuid().toByteArray(QUuid::WithoutBraces))
    {
        content.append({kOwnerType, m_id});
        QFile file(m_dir.filePath("content"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        QDataStream stream(&file);
        stream << content;
        file.close();
        run("ClipboardHelper.DISABLED_Own", file.fileName());
    }
    // Reads the clipboard as another client and exits.
    OtherClient() { run("ClipboardHelper.DISABLED_Dump", QString()); }

    ~OtherClient()
    {
        m_process.closeWriteChannel();
        if (!waitUntil([this] { return m_process.state() == QProcess::NotRunning; }, 5000)) {
            ADD_FAILURE() << "the other client did not stop";
            m_process.kill();
            m_process.waitForFinished(2000);
            return;
        }
        EXPECT_EQ(m_process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(m_process.exitCode(), 0) << m_process.readAllStandardError().right(2000).toStdString();
    }

    // Waits until the client owns the clipboard and this program sees its copy.
    bool owns(const Pasteboard& pasteboard, qint64 seenChange)
    {
        return waitUntil([&] { return m_output.contains("KOVRA-OWNING"); })
               && waitUntil([&] { return pasteboard.changeCount() != seenChange && pasteboard.data(kOwnerType) == m_id; });
    }

    // What the dumping client read: each type with its bytes.
    std::optional<QMap<QString, QByteArray>> dump()
    {
        if (!waitUntil([this] { return m_output.contains("KOVRA-DUMP-END"); }))
            return std::nullopt;
        QMap<QString, QByteArray> types;
        for (const QByteArray& line : m_output.split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            if (fields.size() == 3 && fields.at(0) == "KOVRA-TYPE")
                types.insert(QString::fromUtf8(fields.at(1)), QByteArray::fromBase64(fields.at(2)));
        }
        return types;
    }

private:
    void run(const char* mode, const QString& contentFile)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kContentVariable, contentFile);
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput,
                         [this] { m_output += m_process.readAllStandardOutput(); });
        m_process.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=") + mode});
        EXPECT_TRUE(m_process.waitForStarted(5000));
    }

    QTemporaryDir m_dir;
    QByteArray m_id;
    QProcess m_process;
    QByteArray m_output;
};

class ClipboardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KOVRA_REQUIRE(test::missingDisplay());
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        pasteboard = std::make_unique<QtPasteboard>();
        lastChange = pasteboard->changeCount();
    }

    std::optional<QList<ClipItem>> poll()
    {
        std::optional<QList<ClipItem>> next = pollClipboard(*pasteboard, lastChange, clips, 20);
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
    EXPECT_EQ(clips.first().text, "second");
    EXPECT_EQ(clips.size(), 2);
}

TEST_F(ClipboardTest, PrivateCopiesOfAnotherProgramAreSkipped)
{
    {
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
    EXPECT_EQ(clips.first().imageData, png);
    EXPECT_EQ(clips.first().imageDescription(), QString::fromUtf8("Image · 640×480"));
    EXPECT_EQ(clips.first().thumbnail.size(), QSize(170, 128));
}

TEST_F(ClipboardTest, AnOversizedPngIsRefusedAndItsTextTaken)
{
    // 400 million pixels in about 50 KB.
    QImage huge(20000, 20000, QImage::Format_Mono);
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
    EXPECT_EQ(clips.first().id, item->id);
}

// Helper modes, run only in a child process started by the tests above.

TEST(ClipboardHelper, DISABLED_Own)
{
    QFile file(qEnvironmentVariable(kContentVariable));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    Content content;
    QDataStream stream(&file);
    stream >> content;
    auto* mime = new QMimeData;
    for (const auto& [type, data] : content)
        mime->setData(type, data);
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setMimeData(mime, QClipboard::Clipboard);
    ASSERT_TRUE(clipboard->ownsClipboard());
    std::printf("KOVRA-OWNING\n");
    std::fflush(stdout);

    // Serve the copy until the test closes our input, another client takes the clipboard, or a minute.
    QEventLoop loop;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &loop, [&] {
        char byte;
        if (::read(STDIN_FILENO, &byte, 1) <= 0)
            loop.quit();
    });
    QObject::connect(clipboard, &QClipboard::dataChanged, &loop, [&] {
        if (!clipboard->ownsClipboard())
            loop.quit();
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
}

TEST(ClipboardHelper, DISABLED_Dump)
{
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    ASSERT_TRUE(mime);
    for (const QString& type : mime->formats())
        std::printf("KOVRA-TYPE %s %s\n", qPrintable(type), mime->data(type).toBase64().constData());
    std::printf("KOVRA-DUMP-END\n");
    std::fflush(stdout);
}

}  // namespace
}  // namespace kovra
