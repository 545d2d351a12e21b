/*
 * Paints the note tile by hand inside a button: the heading at the top, the hint along the bottom
 * edge, and the wrapped note in the space between. setNote stores the text, refreshes the
 * accessible description and asks for a repaint; paintEvent then wraps the stored text again for
 * the current width, so no laid-out lines are kept. The static shownLines does the wrapping and
 * the cut, and the painter and the public getter both go through it with the same font. The size
 * hints use those fonts too, so a font change has to go through the font methods.
 */
#include "ui/tabs/HomeNoteTile.h"

#include "ui/looks/Theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace kovra {

namespace {

const QString kHeading = QStringLiteral("Notes");
const QString kEmpty = QStringLiteral("Nothing written yet");
const QString kHint = QStringLiteral("Click to edit");
const QChar kEllipsis(0x2026);

// Shortens `line` until it and the ellipsis fit `width`.
QString withEllipsis(QString line, const QFontMetricsF& metrics, qreal width)
{
    // The ellipsis is measured together with the text, since it takes width as well. If nothing
    // else fits, the result is the ellipsis alone.
    while (!line.isEmpty() && metrics.horizontalAdvance(line + kEllipsis) > width)
        line.chop(1);
    return line + kEllipsis;
}

}  // namespace

HomeNoteTile::HomeNoteTile(QWidget* parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("homeNoteTile"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // paintEvent draws kHeading itself, so the button's text property is not what appears on
    // screen.
    setText(kHeading);
    setAccessibleName(kHeading);
    setNote(QString());
}

void HomeNoteTile::setNote(const QString& note)
{
    m_note = note;
    // The description carries the whole note, not just the lines that fit the tile.
    setAccessibleDescription((note.isEmpty() ? kEmpty : note) + QLatin1Char('\n') + kHint);
    update();
}

QFont HomeNoteTile::headingFont() const
{
    // The notch's own text: 12 semibold.
    return theme::systemFont(12, QFont::DemiBold, this);
}

QFont HomeNoteTile::noteFont() const
{
    return theme::systemFont(kNotePixels, QFont::Normal, this);
}

QFont HomeNoteTile::hintFont() const
{
    return theme::systemFont(kHintPixels, QFont::Normal, this);
}

QStringList HomeNoteTile::shownLines(const QString& note, const QFont& font, qreal width, int maxLines)
{
    const QString text = note.isEmpty() ? kEmpty : note;
    const QFontMetricsF metrics(font);
    QStringList lines;
    bool cut = false;
    // Splitting keeps empty parts, so a blank line in the note uses up one of the lines: "a", a
    // blank and "b" make three.
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    for (qsizetype p = 0; p < paragraphs.size() && !cut; ++p) {
        // A carriage return of a Windows line end is not drawn.
        QString paragraph = paragraphs[p];
        if (paragraph.endsWith(QLatin1Char('\r')))
            paragraph.chop(1);
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            // The width has to be set before textStart and textLength are read, because it decides
            // where the line breaks. The floor of 1 covers a tile that has no width yet.
            line.setLineWidth(std::max<qreal>(1, width));
            // Checked only once another valid line exists, so reaching the limit exactly is not a
            // cut. With a limit of 5, a single paragraph of five lines stays whole and a sixth
            // line sets the flag.
            if (lines.size() == maxLines) {
                cut = true;
                break;
            }
            lines << paragraph.mid(line.textStart(), line.textLength());
        }
        layout.endLayout();
        // The paragraph ended right at the limit but others follow. Five lines and a final line
        // feed split into six parts, so the fifth line gets the ellipsis.
        if (!cut && lines.size() == maxLines && p + 1 < paragraphs.size())
            cut = true;
    }
    // With a limit of 0 the text is cut but there is no last line to change. Trimming puts the
    // ellipsis directly after the last word.
    if (cut && !lines.isEmpty())
        lines.last() = withEllipsis(lines.last().trimmed(), metrics, width);
    return lines;
}

QStringList HomeNoteTile::shownLines() const
{
    return shownLines(m_note, noteFont(), width());
}

QSize HomeNoteTile::sizeHint() const
{
    // Room for all five lines, whatever the note's length, so the hint does not change as the note
    // is edited. Rounding up keeps a fraction of a pixel from costing the last line.
    const qreal height = QFontMetricsF(headingFont()).height() + kSpacing
        + kMaxLines * QFontMetricsF(noteFont()).lineSpacing() + kSpacing + QFontMetricsF(hintFont()).height();
    return {kPreferredWidth, int(std::ceil(height))};
}

QSize HomeNoteTile::minimumSizeHint() const
{
    // The same sum with one note line instead of five; paintEvent drops the lines a lower tile
    // cannot hold.
    const qreal height = QFontMetricsF(headingFont()).height() + kSpacing + QFontMetricsF(noteFont()).lineSpacing()
        + kSpacing + QFontMetricsF(hintFont()).height();
    return {60, int(std::ceil(height))};
}

void HomeNoteTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // A plain button: no background, the content dims while pressed.
    if (isDown())
        painter.setOpacity(0.6);
    const qreal w = width();
    qreal y = 0;

    const QFont heading = headingFont();
    const QFontMetricsF headingMetrics(heading);
    painter.setFont(heading);
    painter.setPen(theme::secondaryText());
    // drawText at a point takes the baseline, so the ascent is added to the top of the line.
    painter.drawText(QPointF(0, y + headingMetrics.ascent()), headingMetrics.elidedText(kHeading, Qt::ElideRight, w));
    y += headingMetrics.height() + kSpacing;

    const QFont hint = hintFont();
    const QFontMetricsF hintMetrics(hint);
    // Measured from the bottom edge, so the hint stays in place however many note lines are drawn.
    const qreal hintTop = height() - hintMetrics.height();

    const QFont body = noteFont();
    const QFontMetricsF bodyMetrics(body);
    painter.setFont(body);
    painter.setPen(palette().color(QPalette::WindowText));
    for (const QString& line : shownLines(m_note, body, w)) {
        // Lines that would run into the hint are left out rather than drawn over it.
        if (y + bodyMetrics.height() > hintTop - kSpacing + 0.5)
            break;
        painter.drawText(QPointF(0, y + bodyMetrics.ascent()), line);
        y += bodyMetrics.lineSpacing();
    }

    painter.setFont(hint);
    painter.setPen(theme::secondaryText());
    painter.drawText(QPointF(0, hintTop + hintMetrics.ascent()), hintMetrics.elidedText(kHint, Qt::ElideRight, w));
}

}  // namespace kovra
