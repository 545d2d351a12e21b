/*
 * Shows the shelf as a row of tiles, or a hint when it is empty. The constructor builds both, and
 * sync decides which is visible. sync runs once at the end of construction and again at each
 * shelfChanged: it matches the monitor's list against m_tiles, which holds one tile per path, then
 * puts the row in shelf order. Tiles and buttons change the shelf or send files through the
 * monitor, and a changed shelf comes back here by the signal.
 */
#include "ui/tabs/ShelfView.h"

#include "model/Monitor.h"
#include "ui/looks/PillButton.h"
#include "ui/looks/SymbolLabel.h"
#include "ui/looks/Theme.h"
#include "ui/tabs/ShelfItemView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace kovra {
namespace {

const QString kEmptyHint = QStringLiteral("Drop files on the notch to keep them here");

// A sideways scroll area without bars that an ordinary mouse wheel scrolls too.
class SidewaysScrollArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

protected:
    void wheelEvent(QWheelEvent* event) override
    {
        const QPoint delta = event->angleDelta();
        // The larger axis wins, so a plain vertical wheel moves the row too; on a tie the vertical
        // value is used.
        const int step = std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
        QScrollBar* bar = horizontalScrollBar();
        // One wheel notch of 120 with a single step of 20 moves 120 * 20 / 40 = 60 pixels.
        // Multiplying first keeps small touchpad deltas alive: 3 * 20 / 40 gives 1, while 3 / 40
        // would give 0. The bar limits the value to its range.
        bar->setValue(bar->value() - step * bar->singleStep() / 40);
        event->accept();
    }
};

}  // namespace

// The services are moved into m_services, so the body must read the member and not the parameter.
ShelfView::ShelfView(Monitor& monitor, Services services, QWidget* parent)
    : QWidget(parent)
    , m_monitor(monitor)
    , m_services(std::move(services))
{
    setObjectName(QStringLiteral("shelfTab"));
    setAccessibleName(QStringLiteral("Shelf"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    QPalette secondary = palette();
    secondary.setColor(QPalette::WindowText, theme::secondaryText());

    m_content = new QWidget(this);
    m_content->setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kSpacing);

    auto* header = new QHBoxLayout;
    m_title = new QLabel(m_content);
    m_title->setObjectName(QStringLiteral("shelfTitle"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setPalette(secondary);
    header->addWidget(m_title, 0, Qt::AlignVCenter);
    header->addStretch(1);
    m_sendAll = new PillButton(QStringLiteral("Send all to phone"), QStringLiteral("iphone"), m_content);
    m_sendAll->setObjectName(QStringLiteral("sendAll"));
    header->addWidget(m_sendAll);
    column->addLayout(header);

    m_area = new SidewaysScrollArea(m_content);
    m_area->setObjectName(QStringLiteral("shelfTiles"));
    m_area->setFrameShape(QFrame::NoFrame);
    m_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the row fill the area when there are few tiles, and grow past it and scroll when there
    // are many.
    m_area->setWidgetResizable(true);
    m_area->setAttribute(Qt::WA_TranslucentBackground);
    m_area->viewport()->setAutoFillBackground(false);
    m_area->horizontalScrollBar()->setSingleStep(20);
    // Needs no parent here, as setWidget below takes ownership.
    m_row = new QWidget;
    m_row->setAttribute(Qt::WA_TranslucentBackground);
    m_row->setAutoFillBackground(false);
    m_rowLayout = new QHBoxLayout(m_row);
    m_rowLayout->setContentsMargins(0, 0, 0, 0);
    m_rowLayout->setSpacing(kTileSpacing);
    m_rowLayout->addStretch(1);
    m_area->setWidget(m_row);
    // The height is exactly one tile, so there is nothing to scroll vertically.
    m_area->setFixedHeight(ShelfItemView::tileHeight());
    column->addWidget(m_area);

    m_transfers = new TransfersView(m_services.cancelTransfer, m_content);
    if (m_services.transfers)
        m_transfers->follow(m_services.transfers);
    column->addWidget(m_transfers);
    column->addStretch(1);
    outer->addWidget(m_content, 1);

    m_empty = new SymbolLabel(QStringLiteral("tray.and.arrow.down"), kEmptyHint, font(), this);
    m_empty->setObjectName(QStringLiteral("shelfEmpty"));
    m_empty->setPalette(secondary);
    outer->addWidget(m_empty, 1, Qt::AlignCenter);

    // Reads the shelf at the click, so it sends what is there then.
    connect(m_sendAll, &QAbstractButton::clicked, this, [this] { m_monitor.sendToPhone(m_monitor.shelf()); });
    connect(&m_monitor, &Monitor::shelfChanged, this, &ShelfView::sync);
    sync();
}

// Walks the layout because m_tiles is a hash and has no order. The stretch has no widget, so the
// cast gives null and it is skipped.
QList<ShelfItemView*> ShelfView::tiles() const
{
    QList<ShelfItemView*> ordered;
    for (int i = 0; i < m_rowLayout->count(); ++i)
        if (auto* tile = qobject_cast<ShelfItemView*>(m_rowLayout->itemAt(i)->widget()))
            ordered << tile;
    return ordered;
}

void ShelfView::sync()
{
    const QStringList shelf = m_monitor.shelf();
    m_title->setText(QStringLiteral("%1 on the shelf").arg(shelf.size()));
    m_title->setAccessibleName(m_title->text());
    m_content->setVisible(!shelf.isEmpty());
    m_empty->setVisible(shelf.isEmpty());

    // Tiles of files still on the shelf stay, thumbnail and all; the others go.
    QHash<QString, ShelfItemView*> kept;
    for (const QString& path : shelf) {
        // A repeated path gets one tile. Without this check the second take would find nothing and
        // create another tile for the same file.
        if (kept.contains(path))
            continue;
        // Taking moves the reused tiles out, so what stays in m_tiles is what has left the shelf.
        // With tiles A, B, C and a shelf of C, A, D, this takes C and A, creates D and leaves B.
        ShelfItemView* tile = m_tiles.take(path);
        if (!tile)
            tile = new ShelfItemView(path, m_monitor, m_services.workspace, m_services.thumbnails, m_row);
        kept.insert(path, tile);
    }
    for (ShelfItemView* gone : std::as_const(m_tiles)) {
        // Out of the layout and hidden now, so the tile disappears at once although its deletion
        // waits for the event loop.
        m_rowLayout->removeWidget(gone);
        gone->hide();
        // Later: the change may come from this tile's own menu or button.
        gone->deleteLater();
    }
    m_tiles = kept;
    // Shelf order, then the stretch that keeps short rows to the left.
    int index = 0;
    QSet<QString> placed;
    for (const QString& path : shelf) {
        // Placing a repeated path again would move its tile away from its first position and throw
        // off the index.
        if (placed.contains(path))
            continue;
        placed.insert(path);
        ShelfItemView* tile = m_tiles.value(path);
        // A reused tile is taken out before it is put back, so it is in the layout only once. The
        // slots before index are already final, and the stretch is pushed along to the end.
        m_rowLayout->removeWidget(tile);
        m_rowLayout->insertWidget(index++, tile, 0, Qt::AlignTop);
        tile->show();
    }
}

}  // namespace kovra
