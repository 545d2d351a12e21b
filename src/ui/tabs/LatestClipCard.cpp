/*
 * Shows the first entry of the monitor's clip list on a card and copies it again on a click.
 * clipsChanged turns that entry into the state the painter reads: a text, a picture, or the
 * placeholder for an empty list. It runs once from the constructor and then at every change of the
 * list. paintEvent reads only this state, while copyNewest goes back to the list at the moment of
 * the click. Text is shortened and its white space collapsed before it is kept, and wrapped to the
 * card's width only while painting.
 */
#include "ui/tabs/LatestClipCard.h"

#include "model/Monitor.h"
#include "ui/looks/Card.h"
#include "ui/looks/Icons.h"
#include "ui/looks/KeyboardFocus.h"
#include "ui/looks/Shapes.h"
#include "ui/looks/Theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace kovra {
namespace {

const QString kTitle = QStringLiteral("Latest copy");
const QString kHelp = QStringLiteral("Click to copy again");
const QString kNothingCopied = QStringLiteral("Nothing copied yet");
const QString kSymbol = QStringLiteral("doc.on.clipboard");

// Far more than two lines of the tile hold, however wide it is.
constexpr qsizetype kShownCharacters = 2000;

// Shared by paintEvent and imageRect, so both find the same height for the header and the picture
// starts right below it.
QFont headerFont()
{
    return theme::systemFont(LatestClipCard::kHeaderFontPixels, QFont::Medium);
}

QFont textFont()
{
    return theme::systemFont(LatestClipCard::kTextFontPixels);
}

// Lays `text` out in at most `maxLines` lines of `width`, the last one cut with an ellipsis when the
// text goes on. Drawn as laid out, never interpreted as markup.
void drawLines(QPainter& painter, const QRectF& box, const QString& text, const QFont& font, int maxLines)
{
    // Layout and metrics are both given the painter's device, so the text is measured at the
    // resolution it is drawn at.
    QTextLayout layout(text, font, painter.device());
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const QFontMetricsF metrics(font, painter.device());
    qreal y = box.top();
    layout.beginLayout();
    for (int index = 0; index < maxLines; ++index) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(box.width());
        const bool isLast = index == maxLines - 1;
        const int end = line.textStart() + line.textLength();
        // Wrapping may have left room at the end of the line, so the whole rest is elided, not
        // just this line's share. If line two covers characters 20 to 40 of 50, the text from 20
        // on is passed to elidedText.
        if (isLast && end < text.size()) {
            // More text follows: the last line shows as much of the rest as fits, then "…".
            const QString rest = metrics.elidedText(text.mid(line.textStart()), Qt::ElideRight, box.width());
            painter.drawText(QPointF(box.left(), y + metrics.ascent()), rest);
            break;
        }
        painter.drawText(QPointF(box.left(), y + metrics.ascent()), text.mid(line.textStart(), line.textLength()));
        y += metrics.lineSpacing();
    }
    layout.endLayout();
}

}  // namespace

LatestClipCard::LatestClipCard(Monitor& monitor, QWidget* parent) : QAbstractButton(parent), m_monitor(monitor)
{
    setText(kTitle);
    setAccessibleName(kTitle);
    setToolTip(kHelp);
    setWhatsThis(kHelp);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&m_monitor, &Monitor::clipsChanged, this, &LatestClipCard::clipsChanged);
    connect(this, &QAbstractButton::clicked, this, &LatestClipCard::copyNewest);
    // The signal only reports later changes, so the present list is read once here.
    clipsChanged();
}

QString LatestClipCard::collapseWhitespace(const QString& text)
{
    QStringView view(text);
    // The cut comes before the collapsing, which bounds the work for a huge clip. The limit counts
    // the characters as copied, so the result can be much shorter than 2000.
    if (view.size() > kShownCharacters) {
        view = view.first(kShownCharacters);
        // Never end on half of a surrogate pair.
        if (view.back().isHighSurrogate())
            view.chop(1);
    }
    QString collapsed;
    // Collapsing never lengthens the text, so this one reservation is enough.
    collapsed.reserve(view.size());
    bool inSpace = false;
    for (QChar c : view) {
        // Only the first character of a run adds a space: "a", tab, line feed, "b" becomes "a b".
        // Tabs and line breaks come out as plain spaces, so the layout wraps by width alone.
        if (c.isSpace()) {
            if (!inSpace)
                collapsed += QLatin1Char(' ');
            inSpace = true;
        } else {
            collapsed += c;
            inSpace = false;
        }
    }
    return collapsed;
}

void LatestClipCard::clipsChanged()
{
    const QList<ClipItem>& clips = m_monitor.clips();
    // Cleared first so that a text entry does not keep the last picture. m_imageSize may stay
    // stale, since imageRect returns before reading it when there is no image.
    m_image = QImage();
    m_isImage = false;
    m_isPlaceholder = clips.isEmpty();
    QString description;
    if (clips.isEmpty()) {
        m_text = kNothingCopied;
        description = m_text;
    } else if (clips.first().isImage()) {
        m_isImage = true;
        m_image = clips.first().thumbnail;
        // The picture's own proportions: the thumbnail's are rounded to whole pixels.
        m_imageSize = clips.first().imageSize.isValid() ? clips.first().imageSize : m_image.size();
        // shownText is empty for a picture; the words describing it go only into the accessible
        // description.
        m_text.clear();
        description = clips.first().imageDescription();
    } else {
        // Copied text is shown as it is, as plain text.
        m_text = collapseWhitespace(clips.first().text.value_or(QString()));
        description = m_text;
    }
    setAccessibleDescription(description);
    update();
}

void LatestClipCard::copyNewest()
{
    const QList<ClipItem>& clips = m_monitor.clips();
    // The card stays clickable while it shows the placeholder, so an empty list has to be caught
    // before first() is called.
    if (clips.isEmpty())
        return;
    // A copy: the model's list may change while the pasteboard is written.
    const ClipItem newest = clips.first();
    m_monitor.copy(newest);
}

QRectF LatestClipCard::contentRect() const
{
    return QRectF(rect()).adjusted(kPadding, kPadding, -kPadding, -kPadding);
}

QRectF LatestClipCard::imageRect() const
{
    if (m_image.isNull())
        return {};
    const QRectF content = contentRect();
    const qreal top = content.top() + QFontMetricsF(headerFont()).height() + kSpacing;
    // The picture gets at most 26 in height, or less if the card is lower. A card too low for its
    // header makes the height negative, which isEmpty catches below.
    const QSizeF box(std::max<qreal>(0, content.width()), std::min(kMaxImageHeight, content.bottom() - top));
    if (box.isEmpty())
        return {};
    // Fits the picture inside the box, enlarging small ones too. In a box of 150 by 26, a picture
    // of 1000 by 50 is limited by width and becomes 150 by 7.5, while one of 16 by 13 grows to 32
    // by 26.
    const QSizeF size = QSizeF(m_imageSize).scaled(box, Qt::KeepAspectRatio);
    return {content.left(), top, size.width(), size.height()};
}

QSize LatestClipCard::sizeHint() const
{
    // 44 of content and 10 of padding above and below make 64. The vertical size policy is fixed,
    // so layouts keep to this height.
    return {170, int(kContentHeight + 2 * kPadding)};
}

QSize LatestClipCard::minimumSizeHint() const
{
    return {int(4 * kPadding), int(kContentHeight + 2 * kPadding)};
}

void LatestClipCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    Card::paint(painter, rect());
    // Card and focus ring are painted before the opacity drops, so a press does not dim them. The
    // ring is inset by 1 and its 1.5 wide pen reaches 0.75 outwards, which keeps it inside the
    // widget.
    if (showsKeyboardFocus(*this)) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(theme::white(0.6), 1.5));
        painter.drawPath(shapes::continuousRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), Card::kRadius - 1));
    }
    // A plain button only dims its content while pressed.
    if (isDown())
        painter.setOpacity(0.7);

    const QRectF content = contentRect();
    // Confines the clipping below to the content; restore at the end takes off both the content
    // clip and the picture's rounded one.
    painter.save();
    painter.setClipRect(content);

    const QFont header = headerFont();
    const QFontMetricsF headerMetrics(header);
    const qreal headerHeight = headerMetrics.height();
    const QRectF iconBox(content.left(), content.top(), kHeaderFontPixels, headerHeight);
    icons::paint(painter, iconBox, kSymbol, kHeaderFontPixels, theme::secondaryText());
    painter.setFont(header);
    painter.setPen(theme::secondaryText());
    // The title takes what the icon leaves: with the content starting at 10, the icon ends at 20
    // and the title starts at 24.
    const QRectF titleBox(iconBox.right() + kIconSpacing, content.top(), content.right() - iconBox.right() - kIconSpacing,
                          headerHeight);
    painter.drawText(titleBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     headerMetrics.elidedText(kTitle, Qt::ElideRight, titleBox.width()));

    const qreal top = content.top() + headerHeight + kSpacing;
    if (m_isImage) {
        // The box is empty when the entry has no thumbnail or there is no room for it; the card
        // then shows its header alone.
        if (const QRectF box = imageRect(); !box.isEmpty()) {
            // Intersecting keeps the content clip in force while the corners are rounded.
            painter.setClipPath(shapes::continuousRoundedRect(box, kImageRadius), Qt::IntersectClip);
            painter.drawImage(box, m_image);
        }
    } else {
        painter.setPen(m_isPlaceholder ? theme::secondaryText() : QColor(Qt::white));
        drawLines(painter, QRectF(content.left(), top, content.width(), content.bottom() - top), m_text, textFont(), 2);
    }
    painter.restore();
}

}  // namespace kovra
