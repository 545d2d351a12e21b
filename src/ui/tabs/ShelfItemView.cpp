/*
 * Draws one file tile and turns mouse input into a drag, an open or a menu. The constructor asks
 * for a thumbnail; its callback fills m_preview and repaints, and until then painting falls back
 * to the icon. A left press stores its position, a move far enough from it starts the drag, and a
 * release or the start of the drag clears it, so one press starts at most one drag. Sending,
 * copying and shelf changes go through the Monitor, opening and revealing through the Workspace,
 * which may be null.
 */
#include "ui/tabs/ShelfItemView.h"

#include "model/Monitor.h"
#include "system/FileIcons.h"
#include "system/Thumbnails.h"
#include "system/Workspace.h"
#include "ui/looks/CircleButton.h"
#include "ui/looks/Icons.h"
#include "ui/looks/NotchMenu.h"
#include "ui/looks/PlainToolTip.h"
#include "ui/looks/Shapes.h"
#include "ui/looks/Theme.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QUrl>

#include <cmath>

namespace kovra {
namespace {

const QString kAccessibilityHint = QStringLiteral("Drag out to use the file, double-click to open");
const QString kSendHelp = QStringLiteral("Send only this file to the phone");
// Shown when the icon theme has no icon for the file.
const QString kFallbackSymbol = QStringLiteral("doc");

// Thumbnails are made at twice the tile's size at least, so they stay sharp on dense screens.
constexpr qreal kMinimumThumbnailScale = 2;

// Shared by the constructor and the static tileHeight, so the height set aside for the name
// matches the font it is drawn in.
QFont nameFont()
{
    return theme::systemFont(ShelfItemView::kNameFontPixels);
}

QString fileName(const QString& path)
{
    return QFileInfo(path).fileName();
}

}  // namespace

ShelfItemView::ShelfItemView(const QString& path, Monitor& monitor, Workspace* workspace, Thumbnails* thumbnails,
                             QWidget* parent)
    : QWidget(parent)
    , m_path(path)
    , m_monitor(monitor)
    , m_workspace(workspace)
    , m_icon(fileIcon(path))
{
    setObjectName(QStringLiteral("shelfTile"));
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFont(nameFont());
    setAccessibleName(fileName(path));
    setAccessibleDescription(kAccessibilityHint);
    setToolTip(plainToolTip(path));

    m_send = new CircleButton(QStringLiteral("Send %1 to phone").arg(fileName(path)), QStringLiteral("iphone"), true,
                              kSendDiameter, this);
    m_send->setObjectName(QStringLiteral("sendFile"));
    m_send->setToolTip(kSendHelp);
    m_send->setAccessibleDescription(kSendHelp);
    // The top right corner of the picture: x is 70 - 2 - 20 = 48 and y is 2.
    m_send->move(int(kPictureSize.width() - kSendInset - kSendDiameter), int(kSendInset));
    connect(m_send, &QAbstractButton::clicked, this, [this] { m_monitor.sendToPhone({m_path}); });

    if (thumbnails) {
        // A screen ratio of 1 still gives scale 2 and asks for 140 by 112 pixels; a ratio of 2.5
        // gives 175 by 140. Rounding up keeps a fractional ratio from asking for too few pixels.
        const qreal scale = std::max(kMinimumThumbnailScale, devicePixelRatioF());
        const QSize pixels(int(std::ceil(kPictureSize.width() * scale)), int(std::ceil(kPictureSize.height() * scale)));
        // The image is stored before the signal goes out, so a listener that calls preview() gets
        // the new one.
        thumbnails->request(path, pixels, this, [this](const QImage& image) {
            m_preview = image;
            update();
            emit previewChanged();
        });
    }
}

// Static, so the shelf can fix its row height before there is a tile. The sum is rounded up so the
// name is not cut: with a text line of 11.7, 56 + 4 + 11.7 = 71.7 becomes 72.
int ShelfItemView::tileHeight()
{
    return int(std::ceil(kPictureSize.height() + kSpacing + QFontMetricsF(nameFont()).height()));
}

QSize ShelfItemView::sizeHint() const
{
    return {kPictureSize.width(), tileHeight()};
}

QRectF ShelfItemView::pictureRect() const
{
    return {0, 0, qreal(kPictureSize.width()), qreal(kPictureSize.height())};
}

QString ShelfItemView::shownName() const
{
    // The name as one line: a file name may hold line breaks.
    QString name = fileName(m_path);
    // Each such character becomes one space, so a name of "a", a line feed and "b" reads "a b".
    // This affects the drawn name only; m_path keeps the real one.
    for (QChar& c : name)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    // Cutting in the middle keeps the start of the name and its extension. The result depends on
    // the tile's current width.
    return QFontMetricsF(font()).elidedText(name, Qt::ElideMiddle, width());
}

void ShelfItemView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF frame = pictureRect();
    // The rounded clip is for the picture only; without the restore below, the name would be
    // clipped away, as it lies outside the frame.
    painter.save();
    painter.setClipPath(shapes::continuousRoundedRect(frame, kPictureRadius));
    if (!m_preview.isNull()) {
        // Fits the whole image into the frame and centres it: a 200 by 100 image becomes 70 by 35
        // and starts at y = 28 - 17.5 = 10.5.
        const QSizeF size = QSizeF(m_preview.size()).scaled(frame.size(), Qt::KeepAspectRatio);
        const QRectF target(frame.center().x() - size.width() / 2, frame.center().y() - size.height() / 2,
                            size.width(), size.height());
        painter.drawImage(target, m_preview);
    } else if (!m_icon.isNull()) {
        // The icon gets the largest centred square, 56 on a side, which starts at x = 35 - 28 = 7.
        const qreal side = std::min(frame.width(), frame.height());
        const QRectF target(frame.center().x() - side / 2, frame.center().y() - side / 2, side, side);
        m_icon.paint(&painter, target.toAlignedRect());
    } else {
        icons::paint(painter, frame, kFallbackSymbol, frame.height() * 0.8, theme::white(0.8));
    }
    painter.restore();

    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    // The frame's bottom is 56, so the name starts at 60 and has the rest of the tile's height.
    const QRectF nameBox(0, frame.bottom() + kSpacing, width(), height() - frame.bottom() - kSpacing);
    painter.drawText(nameBox, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, shownName());
}

void ShelfItemView::mousePressEvent(QMouseEvent* event)
{
    // Only the left button prepares a drag. Every press is accepted, so it does not travel on to
    // the parent widget.
    if (event->button() == Qt::LeftButton)
        m_pressedAt = event->position().toPoint();
    event->accept();
}

void ShelfItemView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressedAt || !(event->buttons() & Qt::LeftButton))
        return;
    // Small movements of the hand during a click stay below the platform's drag distance and start
    // nothing.
    if ((event->position().toPoint() - *m_pressedAt).manhattanLength() < QApplication::startDragDistance())
        return;
    // Cleared before the drag starts, because the drag takes over the mouse and the release may
    // never arrive here. A leftover position would let a later move start a second drag.
    m_pressedAt.reset();
    startDrag();
}

void ShelfItemView::mouseReleaseEvent(QMouseEvent* event)
{
    m_pressedAt.reset();
    event->accept();
}

// Qt sends the second press of a double-click here instead of to mousePressEvent, so no press
// position is stored and that press cannot start a drag.
void ShelfItemView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // A file that went away opens nothing, and nothing is reported.
    if (m_workspace)
        m_workspace->open(m_path);
    event->accept();
}

// The caller owns the returned object; startDrag hands it on to the QDrag.
QMimeData* ShelfItemView::makeDragData() const
{
    auto* data = new QMimeData;
    // text/uri-list on the wire, the form every file manager and browser takes.
    data->setUrls({QUrl::fromLocalFile(m_path)});
    return data;
}

// Paints the picture again without the name or the send button. At a screen ratio of 2 the pixmap
// has 140 by 112 pixels, and setting the ratio before the painter is made lets the drawing below
// keep using 70 by 56 coordinates.
QPixmap ShelfItemView::dragPixmap() const
{
    const qreal scale = devicePixelRatioF();
    QPixmap pixmap(kPictureSize * scale);
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setClipPath(shapes::continuousRoundedRect(pictureRect(), kPictureRadius));
    if (!m_preview.isNull()) {
        const QSizeF size = QSizeF(m_preview.size()).scaled(pictureRect().size(), Qt::KeepAspectRatio);
        painter.drawImage(QRectF(QPointF((kPictureSize.width() - size.width()) / 2,
                                         (kPictureSize.height() - size.height()) / 2),
                                 size),
                          m_preview);
    } else if (!m_icon.isNull()) {
        // The same centred square as in paintEvent: (70 - 56) / 2 = 7 from the left.
        m_icon.paint(&painter, QRect(QPoint(7, 0), QSize(56, 56)));
    }
    return pixmap;
}

void ShelfItemView::startDrag()
{
    // The drag belongs to the window, not the tile: the notch may close under the pointer and take the
    // tile with it while the drag is still under way.
    auto* drag = new QDrag(window());
    drag->setMimeData(makeDragData());
    drag->setPixmap(dragPixmap());
    // Holds the picture at its centre, (35, 28), wherever on the tile the press was.
    drag->setHotSpot(QPoint(kPictureSize.width() / 2, kPictureSize.height() / 2));
    // Copy or link only: whatever the target does, the file stays where it is and on the shelf.
    // Qt keeps the drag, and deletes it, until the target has fetched the data after the drop.
    drag->exec(Qt::CopyAction | Qt::LinkAction, Qt::CopyAction);
}

void ShelfItemView::contextMenuEvent(QContextMenuEvent* event)
{
    // Made without a parent, so that deleting the tile does not delete an open menu.
    auto* menu = new QMenu;
    menu->setObjectName(QStringLiteral("shelfMenu"));
    // The actions hold the path, the model and the workspace, never this tile: the tile may go while the
    // menu is open.
    Monitor& monitor = m_monitor;
    Workspace* workspace = m_workspace;
    const QString path = m_path;
    // The monitor is also the context object of each connection, so the actions keep working after
    // the tile is gone.
    menu->addAction(QStringLiteral("Send to Phone"), &monitor, [&monitor, path] { monitor.sendToPhone({path}); });
    menu->addSeparator();
    menu->addAction(QStringLiteral("Open"), &monitor, [workspace, path] {
        if (workspace)
            workspace->open(path);
    });
    menu->addAction(QStringLiteral("Show in Finder"), &monitor, [workspace, path] {
        if (workspace)
            workspace->reveal(path);
    });
    menu->addAction(QStringLiteral("Copy Path"), &monitor, [&monitor, path] { monitor.copyText(path); });
    menu->addSeparator();
    // The shelf is read when the action is chosen, not when the menu opens, so files added in
    // between are kept. removeAll also drops repeated entries of the path.
    menu->addAction(QStringLiteral("Remove from Shelf"), &monitor, [&monitor, path] {
        QStringList kept = monitor.shelf();
        kept.removeAll(path);
        monitor.setShelf(kept);
    });
    menu->addAction(QStringLiteral("Clear Shelf"), &monitor, [&monitor] { monitor.setShelf({}); });
    popUpNotchMenu(menu, m_monitor, event->globalPos());
    event->accept();
}

}  // namespace kovra
