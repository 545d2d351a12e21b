#pragma once

#include <QColor>
#include <QFont>

class QPaintDevice;

namespace kovra::theme {

// Sizes throughout the notch are logical pixels (one logical pixel per point of the original design),
// so a 12 px font here is as tall as 12 px of anything else the program draws.

// DejaVu Sans at `pixels` logical pixels. Fractional sizes are kept (an icon at 11.7 px stays 11.7 px).
// Without a device the primary screen's logical DPI converts pixels to points; give the device the font
// is drawn on when it may differ (an image, a second screen).
QFont systemFont(qreal pixels, QFont::Weight weight = QFont::Normal, const QPaintDevice* device = nullptr);

// For numbers that change in place (percentages, clocks): DejaVu Sans draws every digit at one width,
// so the text does not jitter as values change.
QFont monospacedDigitFont(qreal pixels, QFont::Weight weight = QFont::Normal, const QPaintDevice* device = nullptr);

// The size in logical pixels a font made by systemFont() was asked for.
qreal pixelSize(const QFont& font, const QPaintDevice* device = nullptr);

// White at the given opacity: every tone in the notch is white over its black or blurred background.
inline QColor white(qreal opacity)
{
    QColor c(Qt::white);
    c.setAlphaF(float(opacity));
    return c;
}

inline QColor black(qreal opacity)
{
    QColor c(Qt::black);
    c.setAlphaF(float(opacity));
    return c;
}

// Secondary and tertiary text over the dark background.
inline QColor secondaryText() { return white(0.55); }
inline QColor tertiaryText() { return white(0.3); }

constexpr const char* kSystemFamily = "DejaVu Sans";

}  // namespace kovra::theme
