/*
 * Shows plain text on a limited number of lines, shrinking the font of a one-line label down to a
 * set scale before eliding. fittedFont() chooses the font, shownLines() splits and elides the text
 * with it, and both the size hints and painting build on these. Painting keeps its finished line
 * layouts and rebuilds them only when the width differs from m_paintedWidth. Whatever changes the
 * text, font or limits must therefore reset that width to -1.
 */
#include "ui/looks/ElidedLabel.h"

#include "ui/looks/OneLineLayout.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace kovra {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent)
{
    // Plain text keeps markup in the text from being interpreted: it shows as typed.
    QLabel::setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setText(text);
}

// Defined where QTextLayout is a complete type, which destroying the unique_ptrs in m_paintedLines
// needs.
ElidedLabel::~ElidedLabel() = default;

void ElidedLabel::setText(const QString& text)
{
    // Setting the same text again must not repaint.
    if (text == QLabel::text())
        return;
    QLabel::setText(text);
    m_paintedWidth = -1;
    setAccessibleName(oneLine(text));
    updateGeometry();
    update();
}

void ElidedLabel::setMaxLines(int lines)
{
    m_maxLines = std::max(1, lines);
    m_paintedWidth = -1;
    updateGeometry();
    update();
}

void ElidedLabel::setElideMode(Qt::TextElideMode mode)
{
    m_elideMode = mode;
    m_paintedWidth = -1;
    update();
}

void ElidedLabel::setMinimumScale(qreal scale)
{
    m_minimumScale = std::clamp<qreal>(scale, 0.1, 1);
    m_paintedWidth = -1;
    update();
}

QString ElidedLabel::oneLine(const QString& text)
{
    QString line = text;
    for (QChar& c : line) {
        const QChar::Category category = c.category();
        // Replaced one for one, so the length stays the same: a tab becomes one space, and a
        // carriage return with a line feed becomes two.
        if (category == QChar::Other_Control || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph)
            c = QLatin1Char(' ');
    }
    return line;
}

QFont ElidedLabel::fittedFont(int width) const
{
    QFont shown = font();
    // Only a one-line label shrinks; with more lines allowed the text wraps at full size.
    if (m_maxLines != 1 || m_minimumScale >= 1 || width <= 0)
        return shown;
    const QString line = oneLine(text());
    const qreal needed = QFontMetricsF(shown).horizontalAdvance(line);
    if (needed <= width)
        return shown;
    const QFont original = shown;
    const auto scaled = [&original](qreal scale) {
        QFont font = original;
        // pointSizeF() is -1 for a font sized in pixels, which must then be scaled by its pixel
        // size, whole and at least 1.
        if (original.pointSizeF() > 0)
            font.setPointSizeF(original.pointSizeF() * scale);
        else
            font.setPixelSize(std::max(1, int(original.pixelSize() * scale)));
        return font;
    };
    // Text does not scale exactly with the font (hinting, rounding): step down until it fits.
    qreal scale = std::max(m_minimumScale, width / needed);
    shown = scaled(scale);
    for (int step = 0; step < 20 && scale > m_minimumScale
                       && QFontMetricsF(shown).horizontalAdvance(line) > width; ++step) {
        scale = std::max(m_minimumScale, scale * 0.98);
        shown = scaled(scale);
    }
    return shown;
}

QStringList ElidedLabel::shownLines(int width) const
{
    const QString line = oneLine(text());
    if (line.isEmpty() || width <= 0)
        return {};
    const QFont shown = fittedFont(width);
    const QFontMetricsF metrics(shown);
    if (m_maxLines == 1)
        return {metrics.elidedText(line, m_elideMode, width)};

    QTextLayout layout(line, shown);
    QTextOption option;
    // A word too long for a line may break anywhere, so it can't run past the width.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine textLine = layout.createLine(); textLine.isValid(); textLine = layout.createLine()) {
        textLine.setLineWidth(width);
        // With three lines allowed, the first two wrap and the third takes everything from its
        // start onwards. elidedText() returns that rest unchanged if it fits.
        if (lines.size() == m_maxLines - 1) {
            // The last line holds the rest of the text, elided.
            lines << metrics.elidedText(line.mid(textLine.textStart()), m_elideMode, width);
            break;
        }
        // Trimming drops the space at the wrap, which would otherwise put centred or right-aligned
        // lines off.
        lines << line.mid(textLine.textStart(), textLine.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

int ElidedLabel::lineHeight() const
{
    // Uses the label's own font, not the fitted one, so shrinking the text doesn't change the
    // label's height.
    return int(std::ceil(QFontMetricsF(font()).height()));
}

QSize ElidedLabel::sizeHint() const
{
    const QMargins margins = contentsMargins();
    // The preferred width is that of the whole text on one line at full size.
    const int width = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(oneLine(text()))));
    const int lines = m_maxLines > 1 ? std::max<int>(1, int(shownLines(std::max(width, 1)).size())) : 1;
    return {width + margins.left() + margins.right(), lines * lineHeight() + margins.top() + margins.bottom()};
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QMargins margins = contentsMargins();
    // The text's width is left out on purpose: a layout may squeeze the label, and the text then
    // shrinks or elides.
    return {margins.left() + margins.right(), lineHeight() + margins.top() + margins.bottom()};
}

int ElidedLabel::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    const int inner = width - margins.left() - margins.right();
    // At least one line, so an empty label, or one narrower than its margins, keeps the height of
    // a row.
    const int lines = std::max<int>(1, int(shownLines(inner).size()));
    return lines * lineHeight() + margins.top() + margins.bottom();
}

void ElidedLabel::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange) {
        m_paintedWidth = -1;
        updateGeometry();
    }
    QLabel::changeEvent(event);
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    const QRect area = contentsRect();
    if (m_paintedWidth != area.width()) {
        const QFont font = fittedFont(area.width());
        m_paintedLines.clear();
        for (const QString& text : shownLines(area.width())) {
            m_paintedLines.push_back(oneLineLayout(text, font, this));
        }
        m_paintedWidth = area.width();
    }
    // Returns before front() below, which needs at least one line.
    if (m_paintedLines.empty())
        return;
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    // Taken from the fitted font, so shrunken text is centred by its own height. Two lines of 16
    // in an area 40 high start at 4 and 20.
    const qreal height = QFontMetricsF(m_paintedLines.front()->font()).height();
    const qreal total = height * qreal(m_paintedLines.size());
    qreal top = area.top();
    if (alignment() & Qt::AlignVCenter)
        top += (area.height() - total) / 2;
    else if (alignment() & Qt::AlignBottom)
        top += area.height() - total;
    // Mirrors left and right for right-to-left layouts, so the tests below deal with actual sides.
    const Qt::Alignment horizontal = QStyle::visualAlignment(layoutDirection(), alignment());
    // Each line placed as drawing it in a box of one line's height places it.
    for (const std::unique_ptr<QTextLayout>& layout : m_paintedLines) {
        const QTextLine line = layout->lineAt(0);
        qreal left = area.left();
        if (horizontal & Qt::AlignRight)
            left += area.width() - line.naturalTextWidth();
        else if (horizontal & Qt::AlignHCenter)
            left += (area.width() - line.naturalTextWidth()) / 2;
        layout->draw(&painter, QPointF(left, top + (height - line.height()) / 2));
        top += height;
    }
}

}  // namespace kovra
