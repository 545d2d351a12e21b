/*
 * Checks the two ways to get a small picture of a file: reading an entry from a thumbnail cache,
 * and decoding the file itself within limits. A cache entry is found by hashing the file's URI,
 * then accepted only if the texts stored in it match the file. The fixture builds a private cache
 * root with a normal and a large folder plus one blue source picture, so a red or green result
 * shows which entry was used.
 */
#include "system/ThumbnailSources.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kovra {
namespace {

QImage filled(QSize size, QColor color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// Text keys as thumbnailers write them (QImageWriter::setText would split "Thumb::URI" at its colon).
bool writePng(const QString& path, QImage image, const QList<QPair<QString, QString>>& texts = {})
{
    // The image parameter is a copy, so the texts added here never reach the caller's picture.
    for (const auto& [key, value] : texts)
        image.setText(key, value);
    return QImageWriter(path, "png").write(image);
}

TEST(ThumbnailUriTest, EscapesAsGLibDoesForTheCacheName)
{
    struct Case {
        const char* name;
        QString path;
        QString uri;
    };
    // The exact spelling matters because the cache file name is a hash of the URI: %3B in place of
    // a semicolon leads to a different file.
    const Case cases[] = {
        {"plain", "/home/ann/report.pdf", "file:///home/ann/report.pdf"},
        {"space and hash", "/tmp/a b#2.png", "file:///tmp/a%20b%232.png"},
        {"kept punctuation", "/tmp/x!$&'()*+,=:@~_-.png", "file:///tmp/x!$&'()*+,=:@~_-.png"},
        {"escaped punctuation", "/tmp/a;b?c[d]%e\"f", "file:///tmp/a%3Bb%3Fc%5Bd%5D%25e%22f"},
        {"non-ASCII as UTF-8", QStringLiteral("/tmp/Müller.jpg"), "file:///tmp/M%C3%BCller.jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(thumbnailUri(c.path), c.uri);
        // Decoding must give the path back, which shows that a literal percent sign was escaped as
        // %25 and not taken for an escape.
        EXPECT_EQ(QUrl(c.uri).toLocalFile(), c.path);
    }
}

class ThumbnailCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        root = dir.filePath("thumbnails");
        for (const char* folder : {"normal", "large"})
            ASSERT_TRUE(QDir().mkpath(root + "/" + folder));
        file = dir.filePath("holiday photo.png");
        ASSERT_TRUE(writePng(file, filled({40, 30}, Qt::blue)));
    }

    QString entry(const QString& folder, const QString& uri) const
    {
        // The name is the MD5 of the URI's UTF-8 bytes in lowercase hex, so tests can place an
        // entry where the lookup will search.
        return root + "/" + folder + "/"
            + QCryptographicHash::hash(uri.toUtf8(), QCryptographicHash::Md5).toHex() + ".png";
    }

    // Whole seconds, the unit in which Thumb::MTime is compared.
    QString mtime() const { return QString::number(QFileInfo(file).lastModified().toSecsSinceEpoch()); }

    QTemporaryDir dir;
    QString root;
    QString file;
};

TEST_F(ThumbnailCacheTest, OnlyAnEntryThatNamesTheFileAsItIsNowCounts)
{
    const QString uri = thumbnailUri(file);
    struct Case {
        const char* name;
        QString entryUri;   // the entry's Thumb::URI
        QString entryTime;  // its Thumb::MTime
        QString entrySize;  // its Thumb::Size, or empty for none
        bool corrupt;
        bool used;
    };
    const QString size = QString::number(QFileInfo(file).size());
    // The entry always sits under the right name, so its texts alone decide. URI and mtime are
    // required, while a size is checked only when present. A fraction in the mtime is tolerated:
    // the whole seconds still match.
    const Case cases[] = {
        {"valid", uri, mtime(), {}, false, true},
        {"valid with size", uri, mtime(), size, false, true},
        {"stale mtime", uri, QString::number(mtime().toLongLong() - 60), {}, false, false},
        {"fractional mtime", uri, mtime() + ".25", {}, false, true},
        {"missing mtime", uri, {}, {}, false, false},
        {"wrong size", uri, mtime(), QString::number(size.toLongLong() + 1), false, false},
        {"wrong URI", thumbnailUri(dir.filePath("other.png")), mtime(), {}, false, false},
        {"corrupt PNG", uri, mtime(), {}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = entry("large", uri);
        // The cases share one path, so the entry of the previous case has to go first.
        QFile::remove(path);
        if (c.corrupt) {
            // The file closes at the end of this block, which flushes the bytes before the lookup
            // reads them.
            QFile out(path);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write("\x89PNG\r\n\x1a\n not really a PNG after all");
        } else {
            QList<QPair<QString, QString>> texts{{"Thumb::URI", c.entryUri}};
            if (!c.entryTime.isEmpty())
                texts << qMakePair(QStringLiteral("Thumb::MTime"), c.entryTime);
            if (!c.entrySize.isEmpty())
                texts << qMakePair(QStringLiteral("Thumb::Size"), c.entrySize);
            ASSERT_TRUE(writePng(path, filled({256, 192}, Qt::red), texts));
        }
        const QImage image = cachedThumbnail(file, {140, 112}, root);
        EXPECT_EQ(!image.isNull(), c.used);
        if (c.used) {
            // The picture is fitted into 140 x 112 with its shape kept: the width is the tighter
            // bound, and 192 * 140 / 256 = 105.
            EXPECT_EQ(image.size(), QSize(140, 105));
            EXPECT_EQ(image.pixelColor(70, 50), QColor(Qt::red));
        }
    }
}

TEST_F(ThumbnailCacheTest, TheLargeSizeComesFirstForABigTileAndNormalServesWhenAlone)
{
    const QString uri = thumbnailUri(file);
    const QList<QPair<QString, QString>> texts{{"Thumb::URI", uri}, {"Thumb::MTime", mtime()}};
    // A tile 140 wide exceeds the 128 pixels of this entry, yet it is accepted because the large
    // folder is still empty.
    ASSERT_TRUE(writePng(entry("normal", uri), filled({128, 96}, Qt::green), texts));
    QImage image = cachedThumbnail(file, {140, 112}, root);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.pixelColor(10, 10), QColor(Qt::green));
    // Smaller than asked for: kept as it is, never enlarged.
    EXPECT_EQ(image.size(), QSize(128, 96));

    ASSERT_TRUE(writePng(entry("large", uri), filled({256, 192}, Qt::red), texts));
    image = cachedThumbnail(file, {140, 112}, root);
    EXPECT_EQ(image.pixelColor(10, 10), QColor(Qt::red));
    // A small request prefers the small folder.
    EXPECT_EQ(cachedThumbnail(file, {64, 48}, root).pixelColor(10, 10), QColor(Qt::green));
}

TEST_F(ThumbnailCacheTest, AnEntryUnderQtsSpellingOfTheUriIsFoundToo)
{
    const QString odd = dir.filePath("notes;v2.png");
    ASSERT_TRUE(writePng(odd, filled({40, 30}, Qt::blue)));
    const QString qtUri = QUrl::fromLocalFile(odd).toString(QUrl::FullyEncoded);
    // Guards the premise: QUrl leaves the semicolon as it is while thumbnailUri escapes it. If
    // both spellings agreed, the test would prove nothing.
    ASSERT_NE(qtUri, thumbnailUri(odd));
    ASSERT_TRUE(writePng(entry("large", qtUri), filled({256, 192}, Qt::red),
                         {{"Thumb::URI", qtUri},
                          {"Thumb::MTime", QString::number(QFileInfo(odd).lastModified().toSecsSinceEpoch())}}));
    EXPECT_EQ(cachedThumbnail(odd, {140, 112}, root).pixelColor(10, 10), QColor(Qt::red));
}

TEST_F(ThumbnailCacheTest, DecodingScalesThePictureDownAndRefusesWhatIsNoPictureOrTooBig)
{
    const QString big = dir.filePath("big.png");
    ASSERT_TRUE(writePng(big, filled({400, 300}, Qt::yellow)));
    QImage image = decodedThumbnail(big, {140, 112});
    EXPECT_EQ(image.size(), QSize(140, 105));
    EXPECT_EQ(image.pixelColor(70, 50), QColor(Qt::yellow));
    // Small pictures keep their size.
    EXPECT_EQ(decodedThumbnail(file, {140, 112}).size(), QSize(40, 30));
    // The content decides, not the name.
    const QString named = dir.filePath("really a png.txt");
    ASSERT_TRUE(QFile::copy(big, named));
    EXPECT_FALSE(decodedThumbnail(named, {140, 112}).isNull());

    DecodeLimits limits;
    // The picture has 120000 pixels and the limit is 119999, so it is refused for a single pixel.
    limits.maxPixels = 400 * 300 - 1;
    EXPECT_TRUE(decodedThumbnail(big, {140, 112}, limits).isNull());

    const QString text = dir.filePath("letter.png");
    QFile out(text);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("Dear shelf, this is no picture.");
    // Closing flushes the text; otherwise the decoder could see an empty file.
    out.close();
    EXPECT_TRUE(decodedThumbnail(text, {140, 112}).isNull());
    EXPECT_TRUE(decodedThumbnail(dir.filePath("gone.png"), {140, 112}).isNull());
    EXPECT_EQ(decodedPixels(big), 400 * 300);
    // Zero pixels is the answer for content that is no picture, so callers can test it without a
    // separate error value.
    EXPECT_EQ(decodedPixels(text), 0);
}

TEST_F(ThumbnailCacheTest, APictureWhoseHeaderClaimsGigapixelsIsRefusedBeforeDecoding)
{
    // A valid PNG header for 100000 x 100000 pixels, followed by nothing.
    QByteArray png = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452000186a0000186a00802000000");
    png += QByteArray::fromHex("00000000");  // a wrong CRC: readers must fail, never allocate
    const QString bomb = dir.filePath("bomb.png");
    QFile out(bomb);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(png);
    out.close();
    // The claimed 10,000,000,000 pixels exceed the range of a 32-bit int, so the count must be
    // formed in a wider type before it is compared with a limit.
    EXPECT_TRUE(decodedThumbnail(bomb, {140, 112}).isNull());
}

}  // namespace
}  // namespace kovra
