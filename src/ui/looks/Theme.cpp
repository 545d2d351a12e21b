/*
 * Builds the program's fonts from pixel sizes and converts them back, using one DPI lookup for
 * both directions.
 */
#include "ui/looks/Theme.h"

#include <QGuiApplication>
#include <QPaintDevice>
#include <QScreen>

namespace kovra::theme {
namespace {

// Tries the given device, then the primary screen, then 96, so the result is always positive and
// can be divided by.
qreal logicalDpi(const QPaintDevice* device)
{
    if (device && device->logicalDpiY() > 0)
        return device->logicalDpiY();
    if (const QScreen* screen = QGuiApplication::primaryScreen(); screen && screen->logicalDotsPerInchY() > 0)
        return screen->logicalDotsPerInchY();
    return 96.0;
}

}  // namespace

QFont systemFont(qreal pixels, QFont::Weight weight, const QPaintDevice* device)
{
    QFont font(QString::fromLatin1(kSystemFamily));
    // QFont keeps pixel sizes as integers; a point size keeps the fraction and resolves to the exact pixels.
    font.setPointSizeF(pixels * 72.0 / logicalDpi(device));
    font.setWeight(weight);
    font.setStyleHint(QFont::SansSerif);
    font.setKerning(true);
    return font;
}

QFont monospacedDigitFont(qreal pixels, QFont::Weight weight, const QPaintDevice* device)
{
    return systemFont(pixels, weight, device);
}

qreal pixelSize(const QFont& font, const QPaintDevice* device)
{
    if (font.pixelSize() > 0)
        return font.pixelSize();
    // Undoes systemFont() when given the same device: at 96 DPI, 12 pixels become 9 points and
    // return as 12.
    return font.pointSizeF() * logicalDpi(device) / 72.0;
}

}  // namespace kovra::theme
