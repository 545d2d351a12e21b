/*
 * Runs thumbnail requests against real picture files and a cache folder, all inside a temporary
 * directory. A request names a path, a size, an asker object and a callback; the tests then wait
 * until the callback has run. They cover the thread and result of a callback, the use of a ready
 * cached picture, and askers destroyed before their answer.
 */
#include "system/DesktopThumbnails.h"
#include "system/ThumbnailSources.h"

#include "WaitFor.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace kovra {
namespace {

using namespace std::chrono_literals;

class DesktopThumbnailsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Keeps the tests away from the user's own thumbnail cache. Options are handed over when
        // DesktopThumbnails is constructed, so a test changes them before that.
        options.cacheRoot = dir.filePath("thumbnails");
        options.threads = 2;
    }

    QString picture(const QString& name, QSize size, QColor color)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(color);
        const QString path = dir.filePath(name);
        // EXPECT, because ASSERT returns without a value and cannot be used in a function that
        // returns one.
        EXPECT_TRUE(image.save(path, "png"));
        return path;
    }

    QTemporaryDir dir;
    DesktopThumbnails::Options options;
};

TEST_F(DesktopThumbnailsTest, TheThumbnailArrivesOnTheMainThreadForEachRequest)
{
    DesktopThumbnails thumbnails(options);
    const QString red = picture("red.png", {800, 600}, Qt::red);
    const QString gone = dir.filePath("gone.png");
    QObject asker;
    QList<std::pair<QString, QImage>> results;
    for (const QString& path : {red, gone}) {
        // The path is captured by value, since the loop variable is gone by the time the callback
        // runs.
        thumbnails.request(path, {140, 112}, &asker, [&, path](const QImage& image) {
            EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
            results.append({path, image});
        });
    }
    ASSERT_TRUE(test::waitFor([&] { return results.size() == 2; }, 20s));
    for (const auto& [path, image] : results) {
        if (path == red) {
            // 800x600 fits into 140x112 by the smaller factor, 140 / 800 = 0.175, and 600 * 0.175
            // = 105.
            EXPECT_EQ(image.size(), QSize(140, 105));
            EXPECT_EQ(image.pixelColor(70, 50), QColor(Qt::red));
        } else {
            // A file that does not exist is still answered, with a null image.
            EXPECT_TRUE(image.isNull());
        }
    }
}

TEST_F(DesktopThumbnailsTest, AFileManagersCachedThumbnailIsUsedWithoutDecoding)
{
    const QString photo = picture("photo.png", {800, 600}, Qt::red);
    const QString uri = thumbnailUri(photo);
    ASSERT_TRUE(QDir().mkpath(options.cacheRoot + "/large"));
    QImage cached(256, 192, QImage::Format_RGB32);
    // The photo is red and the cached picture green, so the colour of the result tells which one
    // was used.
    cached.fill(Qt::green);
    cached.setText("Thumb::URI", uri);
    cached.setText("Thumb::MTime", QString::number(QFileInfo(photo).lastModified().toSecsSinceEpoch()));
    // The cache names a thumbnail by the hex MD5 of the file's URI.
    QImageWriter writer(options.cacheRoot + "/large/" + QCryptographicHash::hash(uri.toUtf8(), QCryptographicHash::Md5).toHex()
                        + ".png");
    ASSERT_TRUE(writer.write(cached));

    DesktopThumbnails thumbnails(options);
    QObject asker;
    std::optional<QImage> result;
    thumbnails.request(photo, {140, 112}, &asker, [&](const QImage& image) { result = image; });
    ASSERT_TRUE(test::waitFor([&] { return result.has_value(); }, 20s));
    EXPECT_EQ(result->pixelColor(70, 50), QColor(Qt::green));
}

TEST_F(DesktopThumbnailsTest, NothingIsCalledForAnAskerThatWentAway)
{
    // One thread busy with a large picture, so the later requests wait in the queue.
    options.threads = 1;
    DesktopThumbnails thumbnails(options);
    const QString large = picture("large.png", {3000, 2000}, Qt::blue);
    const QString small = picture("small.png", {30, 20}, Qt::blue);
    auto first = std::make_unique<QObject>();
    auto second = std::make_unique<QObject>();
    QObject stays;
    int calls = 0;
    bool stayedCalled = false;
    thumbnails.request(large, {140, 112}, first.get(), [&](const QImage&) { ++calls; });
    thumbnails.request(small, {140, 112}, second.get(), [&](const QImage&) { ++calls; });
    thumbnails.request(small, {140, 112}, &stays, [&](const QImage&) { stayedCalled = true; });
    // No event loop has run since the requests, so an answer meant for the main thread is still
    // outstanding here.
    first.reset();
    second.reset();
    ASSERT_TRUE(test::waitFor([&] { return stayedCalled; }, 20s));
    ASSERT_TRUE(thumbnails.waitForDone(20000));
    // Delivers what the finished work may still have queued for this thread; without it a late
    // call would escape the count.
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace kovra
