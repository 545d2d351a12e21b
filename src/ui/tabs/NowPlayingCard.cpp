/*
 * Builds the row once and refills it from the monitor's current record. The constructor makes the
 * widgets, connects the monitor's change signal to sync and calls sync itself, so the card is
 * filled before the first signal comes. sync reads the whole record again on each run, so nothing
 * about the track is stored here.
 */
#include "ui/tabs/NowPlayingCard.h"

#include "model/Monitor.h"
#include "ui/looks/ElidedLabel.h"
#include "ui/looks/Theme.h"
#include "ui/tabs/ArtworkTile.h"
#include "ui/tabs/TransportRow.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace kovra {

NowPlayingCard::NowPlayingCard(Monitor& monitor, QWidget* parent)
    : Card(kPadding, parent), m_monitor(monitor)
{
    setObjectName(QStringLiteral("nowPlayingCard"));
    setAccessibleName(QStringLiteral("Now playing"));
    // 44 of content and 10 of padding above and below make 64, whether or not a track is known.
    setFixedHeight(kContentHeight + 2 * int(kPadding));
    auto* row = new QHBoxLayout(this);
    row->setSpacing(kSpacing);
    m_tile = new ArtworkTile(kTileSide, kTileRadius, kPlaceholderPixels, this);
    row->addWidget(m_tile, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = new ElidedLabel(QString(), this);
    m_title->setObjectName(QStringLiteral("nowPlayingTitle"));
    m_artist = new ElidedLabel(QString(), this);
    m_artist->setObjectName(QStringLiteral("nowPlayingArtist"));
    m_artist->setFont(theme::systemFont(11));
    QPalette secondary = m_artist->palette();
    secondary.setColor(QPalette::WindowText, theme::secondaryText());
    m_artist->setPalette(secondary);
    // Equal stretches above and below keep the lines centred in the row, also when the title
    // stands alone.
    texts->addStretch(1);
    texts->addWidget(m_title);
    texts->addWidget(m_artist);
    texts->addStretch(1);
    row->addLayout(texts, 1);
    m_transport = new TransportRow(monitor, kTransportSpacing, 14, 14, this);
    row->addWidget(m_transport, 0, Qt::AlignVCenter);
    connect(&m_monitor, &Monitor::nowPlayingChanged, this, &NowPlayingCard::sync);
    sync();
}

void NowPlayingCard::sync()
{
    const std::optional<NowPlaying>& record = m_monitor.nowPlaying();
    // Without a record the tile gets two null images, so the last track's pictures are not passed
    // on again.
    m_tile->setImages(record ? record->artwork : QImage(), record ? record->appIcon : QImage());
    m_title->setText(record ? record->title : QStringLiteral("Nothing playing"));
    const QString artist = record ? record->artist : QString();
    m_artist->setText(artist);
    // A hidden label takes no room in the layout, while an empty visible one would push the title
    // up.
    m_artist->setVisible(!artist.isEmpty());
    m_transport->setVisible(record.has_value());
    if (record)
        m_transport->setPlaying(record->isPlaying);
}

}  // namespace kovra
