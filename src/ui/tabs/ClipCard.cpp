/*
 * Paints one clipboard entry as a button row and lets the user copy or delete it. setClip derives
 * the symbol and the line from the entry and drops the cached elision; paintEvent draws them
 * through shownLine, which elides again only after the width, the font or the entry has changed.
 * Click and menu actions work on the Monitor with their own copy of what they need. Row heights
 * come from a static function, so a list can be laid out before any card exists.
 */
#include "ui/tabs/ClipCard.h"

#include "core/ClipPreview.h"
#include "model/Monitor.h"
#include "ui/looks/Card.h"
#include "ui/looks/Icons.h"
#include "ui/looks/NotchMenu.h"
#include "ui/looks/Shapes.h"
#include "ui/looks/Theme.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>

#include <cmath>

namespace kovra {
namespace {

const QString kHelp = QStringLiteral("Click to copy");

// The notch's text: 12 px semibold.
QFont rowFont()
{
    return theme::systemFont(12, QFont::DemiBold);
}

// Where a picture scaled to fill `box` comes from: the middle of the image, in its proportions.
QRectF fillSource(const QSizeF& image, const QSizeF& box)
{
    // An empty size could bring a zero into the divisions below.
    if (image.isEmpty() || box.isEmpty())
        return {};
    // The larger ratio makes the picture cover the whole box. For a 480x480 image and a 48x32 box
    // the scale is 0.1, the used part is 480x320, and the source starts at (0, 80).
    const qreal scale = std::max(box.width() / image.width(), box.height() / image.height());
    const QSizeF used(box.width() / scale, box.height() / scale);
    return {(image.width() - used.width()) / 2, (image.height() - used.height()) / 2, used.width(), used.height()};
}

}  // namespace

ClipCard::ClipCard(const ClipItem& clip, Monitor& monitor, QWidget* parent)
    : QAbstractButton(parent)
    , m_monitor(monitor)
{
    setToolTip(kHelp);
    setAccessibleDescription(kHelp);
    // Tab reaches the row, while a mouse click leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    // Must stay the font that rowHeight measures, since shownLine and paintEvent use the widget's
    // font.
    setFont(rowFont());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The row's own copy: the history may change while the pasteboard is written.
    connect(this, &QAbstractButton::clicked, this, [this] {
        const ClipItem item = m_clip;
        m_monitor.copy(item);
    });
    setClip(clip);
}

void ClipCard::setClip(const ClipItem& clip)
{
    m_clip = clip;
    m_symbol = clipSymbol(clip);
    m_line = clip.isImage() ? clip.imageDescription() : previewLine(clip.text.value_or(QString()));
    // No real width equals -1, because shownLine holds its width to 0 or more; the next call
    // therefore elides the new line.
    m_shownWidth = -1;
    setText(m_line);
    setAccessibleName(m_line);
    update();
}

int ClipCard::rowHeight(const ClipItem& clip)
{
    // An image row is 32 + 2 * 8 = 48 pixels high whatever the picture's own size; in a text row
    // the taller of the line and the symbol decides.
    const qreal content = clip.isImage() ? qreal(kImageSize.height())
                                         : std::max<qreal>(QFontMetricsF(rowFont()).height(), kSymbolPixels);
    return int(std::ceil(content + 2 * kPadding));
}

QSize ClipCard::sizeHint() const
{
    return {200, rowHeight(m_clip)};
}

QRectF ClipCard::lineRect() const
{
    const QRectF content = QRectF(rect()).adjusted(kPadding, kPadding, -kPadding, -kPadding);
    // In a row 200 wide, the text of an image entry runs from 8 + 48 + 8 = 64 to 192, and that of
    // a text entry from 8 + 14 + 8 = 30 to 192.
    const qreal lead = m_clip.isImage() ? kImageSize.width() : kSymbolWidth;
    return content.adjusted(lead + kSpacing, 0, 0, 0);
}

QString ClipCard::shownLine() const
{
    // A row narrower than its padding and picture would give a negative width, which could also
    // match the -1 marker.
    const qreal width = std::max<qreal>(0, lineRect().width());
    if (width != m_shownWidth) {
        m_shownLine = QFontMetricsF(font()).elidedText(m_line, Qt::ElideMiddle, width);
        m_shownWidth = width;
    }
    return m_shownLine;
}

void ClipCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    Card::paint(painter, rect());
    // The focus outline shows only after the focus was moved by keyboard in this window.
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(theme::white(0.6), 1.5));
        // Drawn 1 pixel inside the edge, so the outer 0.75 of the 1.5-pixel stroke is not cut off
        // by the widget.
        painter.drawPath(shapes::continuousRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), Card::kRadius - 1));
    }
    // A plain button only dims its content while pressed.
    if (isDown())
        painter.setOpacity(0.7);

    // The pressed opacity stays set from here to the end, so it dims picture, symbol and text, but
    // not the card and focus outline already drawn.
    const QRectF content = QRectF(rect()).adjusted(kPadding, kPadding, -kPadding, -kPadding);
    const QRectF line = lineRect();
    if (m_clip.isImage()) {
        const QRectF box(content.left(), content.center().y() - kImageSize.height() / 2.0, kImageSize.width(),
                         kImageSize.height());
        painter.save();
        painter.setClipPath(shapes::continuousRoundedRect(box, kImageRadius));
        const QImage& picture = m_clip.thumbnail;
        painter.drawImage(box, picture, fillSource(picture.size(), box.size()));
        // Undoes the clip before the text is drawn; the line lies to the right of the picture and
        // would vanish otherwise.
        painter.restore();
        painter.setPen(theme::secondaryText());
    } else {
        const QRectF symbolBox(content.left(), content.top(), kSymbolWidth, content.height());
        icons::paint(painter, symbolBox, m_symbol, kSymbolPixels, theme::secondaryText());
        painter.setPen(Qt::white);
    }
    painter.setFont(font());
    // Drawn as laid out, never read as markup.
    painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownLine());
}

void ClipCard::changeEvent(QEvent* event)
{
    // A new font changes how much text fits even when the width stays the same.
    if (event->type() == QEvent::FontChange)
        m_shownWidth = -1;
    QAbstractButton::changeEvent(event);
}

void ClipCard::contextMenuEvent(QContextMenuEvent* event)
{
    auto* menu = new QMenu;
    menu->setObjectName(QStringLiteral("clipMenu"));
    // Both hold the entry and the model, never this row: the row may go while the menu is open.
    Monitor& monitor = m_monitor;
    const ClipItem item = m_clip;
    // The monitor is the connection's context object, so the action still works after this row is
    // destroyed and is cut off if the monitor goes.
    menu->addAction(QStringLiteral("Copy"), &monitor, [&monitor, item] { monitor.copy(item); });
    menu->addAction(QStringLiteral("Delete"), &monitor, [&monitor, id = item.id] {
        // The history is read when Delete is chosen, so entries added while the menu was open are
        // kept. An id that has already gone removes nothing.
        QList<ClipItem> kept = monitor.clips();
        kept.removeIf([&](const ClipItem& clip) { return clip.id == id; });
        monitor.setClips(kept);
    });
    popUpNotchMenu(menu, m_monitor, event->globalPos());
    event->accept();
}

}  // namespace kovra
