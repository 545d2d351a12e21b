#pragma once

#include <QTextLayout>

#include <memory>

class QFont;
class QPaintDevice;
class QString;

namespace kovra {

// `text` shaped once in `font` for `device`, on one line of unbounded width at the origin, its glyphs kept:
// for text drawn again and again as it stands.
std::unique_ptr<QTextLayout> oneLineLayout(const QString& text, const QFont& font, const QPaintDevice* device);

}  // namespace kovra
