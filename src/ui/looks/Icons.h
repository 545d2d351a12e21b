#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QStringView>

class QPainter;

namespace kovra::icons {

// The views name their icons by symbol ("house.fill", "battery.25percent", ...). One table maps each name
// to a glyph of the Material Design icon font; a name missing from it draws nothing.

// The glyph for `symbol` as text in iconFont(), or empty for a name the table does not know.
QString glyph(QStringView symbol);
bool contains(QStringView symbol);
// Every symbol name in the table.
QStringList symbolNames();
// The Material Design icon-font name a symbol is drawn with ("home" for "house.fill"), for tests and tooling.
QString materialName(QStringView symbol);

// The icon font, loaded once, at `pixels` logical pixels. Never falls back to another font's glyphs.
QFont iconFont(qreal pixels, const QPaintDevice* device = nullptr);
// Whether the icon font could be loaded at all.
bool isFontAvailable();

// Draws `symbol` centred in `box` with its em square `pixels` logical pixels wide, in `color`.
void paint(QPainter& painter, const QRectF& box, QStringView symbol, qreal pixels, const QColor& color);

// A QIcon drawing the glyph at whatever size it is asked for (tab bars, menus); dimmed when disabled.
QIcon icon(const QString& symbol, const QColor& color);

// The program's own icon, every size the hicolor theme has of it, for its windows' title bars and the
// task manager (built into the program, so windows shown from a build folder carry it too).
QIcon program();

}  // namespace kovra::icons
