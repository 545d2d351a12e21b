/*
 * Checks the table that maps symbol names to glyphs from three sides: against the installed icon
 * font, against the font's own codepoint list, and against the names used in the view sources. The
 * remaining tests paint symbols into transparent images and count the pixels that took ink. An
 * unknown name must give an empty glyph, a null icon and no ink. Several tests read files outside
 * the test itself, so the font package and the source tree have to be present.
 */
#include "ui/looks/Icons.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace kovra {
namespace {

// Every symbol the notch, its tabs and the settings window name.
const char* const kSymbolsInUse[] = {
    // header, tabs, header buttons
    "house.fill", "gauge.with.dots.needle.33percent", "timer", "tray", "doc.on.clipboard", "note.text", "qrcode",
    "gearshape", "power",
    // battery label (quarter steps, and plugged in)
    "battery.0percent", "battery.25percent", "battery.50percent", "battery.75percent", "battery.100percent",
    "battery.100percent.bolt",
    // alert, toast, prompt, transfers
    "exclamationmark.circle", "iphone", "xmark.circle.fill", "checkmark.circle.fill", "arrow.up.circle",
    "arrow.down.circle",
    // music and focus timer
    "music.note", "play.fill", "pause.fill", "forward.fill", "backward.fill", "forward.end.fill",
    "arrow.counterclockwise",
    // clipboard, notes, shelf
    "tray.and.arrow.down", "trash", "text.alignleft", "link", "chevron.up", "chevron.down", "arrow.uturn.backward",
    "doc.on.doc", "sparkles",
    // settings window
    "line.3.horizontal", "rectangle.topthird.inset.filled",
};

// A new QImage has undefined pixels; without the fill, leftovers would count as ink.
QImage blankImage(int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// Any alpha above zero counts, including the faint pixels along smoothed edges.
int inkedPixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 0;
    return count;
}

TEST(IconsTest, EverySymbolInUseHasAGlyphInTheIconFont)
{
    // Stops the test here, since without the font Qt would measure a substitute and the glyph
    // checks would say nothing about the icons.
    ASSERT_TRUE(icons::isFontAvailable()) << "fonts-material-design-icons-iconfont is not installed";
    const QFontMetricsF metrics(icons::iconFont(16));
    for (const char* name : kSymbolsInUse) {
        SCOPED_TRACE(name);
        const QString symbol = QString::fromLatin1(name);
        ASSERT_TRUE(icons::contains(symbol));
        const QString glyph = icons::glyph(symbol);
        // Counts code points rather than QChars, since one above U+FFFF takes two QChars.
        ASSERT_EQ(glyph.toUcs4().size(), 1);
        EXPECT_TRUE(metrics.inFontUcs4(glyph.toUcs4().first()));
    }
}

// The table names each glyph by the font's own name for it; the font's codepoint list must agree, so a
// mistyped codepoint cannot draw some other icon.
TEST(IconsTest, TableCodepointsMatchTheFontsOwnCodepointList)
{
    QFile list(QStringLiteral("/usr/share/fonts-material-design-icons-iconfont/scss/_variables.scss"));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly)) << "the font's codepoint list is missing";
    const QString text = QString::fromUtf8(list.readAll());
    for (const QString& symbol : icons::symbolNames()) {
        SCOPED_TRACE(symbol.toStdString());
        const QString material = icons::materialName(symbol);
        // A line such as "abc": e001, gives e001, which is read as hexadecimal below and makes
        // 57345. The quotes around the name keep it from matching the tail of a longer one.
        const QRegularExpression entry(
            QStringLiteral("\"%1\": ([0-9a-f]+),").arg(QRegularExpression::escape(material)));
        const QRegularExpressionMatch match = entry.match(text);
        ASSERT_TRUE(match.hasMatch()) << material.toStdString();
        bool ok = false;
        const uint codepoint = match.captured(1).toUInt(&ok, 16);
        ASSERT_TRUE(ok);
        EXPECT_EQ(icons::glyph(symbol).toUcs4().first(), codepoint);
    }
}

// Symbol names in the views are dotted lowercase literals; each one must be in the table, or it would
// silently draw nothing.
TEST(IconsTest, EveryDottedSymbolLiteralInTheViewsIsInTheTable)
{
    // KOVRA_SOURCE_DIR has to be a string literal, as the compiler joins it with "/src".
    const QDir src(QStringLiteral(KOVRA_SOURCE_DIR "/src"));
    ASSERT_TRUE(src.exists());
    // At least one dot is required, so "play.fill" is checked but "trash" is not. Any other
    // literal of this shape under src/ui, such as a lowercase file name with an extension, also
    // fails the test unless the table has it.
    const QRegularExpression literal(QStringLiteral("\"([a-z0-9]+(?:\\.[a-z0-9]+)+)\""));
    int scanned = 0;
    QDirIterator files(src.filePath(QStringLiteral("ui")), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                       QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        ++scanned;
        const QString code = QString::fromUtf8(file.readAll());
        for (auto it = literal.globalMatch(code); it.hasNext();) {
            const QString name = it.next().captured(1);
            EXPECT_TRUE(icons::contains(name)) << name.toStdString() << " in " << file.fileName().toStdString();
        }
    }
    // With no files found the loop would check nothing and still pass.
    EXPECT_GT(scanned, 0);
}

TEST(IconsTest, UnknownSymbolDrawsNothing)
{
    EXPECT_TRUE(icons::glyph(u"no.such.symbol").isEmpty());
    // Lookup is case-sensitive: the same name in lowercase is in the table.
    EXPECT_FALSE(icons::contains(u"House.fill"));
    QImage image = blankImage(32);
    {
        // The inner scope ends the painter, so that drawing is finished before the image is read.
        QPainter painter(&image);
        icons::paint(painter, QRectF(0, 0, 32, 32), u"no.such.symbol", 24, Qt::white);
    }
    EXPECT_EQ(inkedPixels(image), 0);
}

TEST(IconsTest, KnownSymbolDrawsInsideItsBoxInTheGivenColour)
{
    QImage image = blankImage(64);
    {
        QPainter painter(&image);
        icons::paint(painter, QRectF(16, 16, 32, 32), u"play.fill", 24, QColor(255, 0, 0));
    }
    int inside = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qAlpha(pixel) == 0)
                continue;
            // The box starts at 16 and is 32 wide, so its pixels run from 16 to 47.
            const bool isInBox = x >= 16 && x < 48 && y >= 16 && y < 48;
            EXPECT_TRUE(isInBox) << "ink at " << x << "," << y;
            // Pure red has no green or blue at any opacity, so this holds for the smoothed edge
            // pixels too.
            EXPECT_EQ(qGreen(pixel), 0);
            EXPECT_EQ(qBlue(pixel), 0);
            inside += isInBox;
        }
    }
    // At least 72 pixels must be inked, so that a stray dot does not pass for the symbol.
    EXPECT_GT(inside, 24 * 24 / 8);
}

TEST(IconsTest, QIconRendersTheGlyphAtAnySizeAndIsNullForUnknownNames)
{
    const QIcon icon = icons::icon(QStringLiteral("gearshape"), Qt::white);
    EXPECT_FALSE(icon.isNull());
    for (int side : {16, 32}) {
        SCOPED_TRACE(side);
        const QImage image = icon.pixmap(QSize(side, side)).toImage();
        EXPECT_EQ(image.size(), QSize(side, side));
        // The bound grows with the area, 32 pixels at side 16 and 128 at side 32, so a glyph left
        // at its small size in a larger pixmap is more likely to be caught.
        EXPECT_GT(inkedPixels(image), side * side / 8);
    }
    EXPECT_TRUE(icons::icon(QStringLiteral("no.such.symbol"), Qt::white).isNull());
}

}  // namespace
}  // namespace kovra
