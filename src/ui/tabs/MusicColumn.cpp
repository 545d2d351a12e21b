/*
 * Lays out the artwork, the texts, the progress and the transport buttons once, then fills them
 * from the monitor's current track. The constructor and every nowPlayingChanged signal lead to
 * sync, which reads the whole record again and keeps nothing of its own. Without a record the
 * texts and images fall back to their empty state, and the progress and transport rows are hidden.
 */
#include "ui/tabs/MusicColumn.h"

#include "model/Monitor.h"
#include "ui/looks/ElidedLabel.h"
#include "ui/looks/Theme.h"
#include "ui/tabs/ArtworkTile.h"
#include "ui/tabs/TrackProgress.h"
#include "ui/tabs/TransportRow.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cmath>

namespace kovra {

namespace {
const QString kNothingPlaying = QStringLiteral("Nothing playing");
}

MusicColumn::MusicColumn(Monitor& monitor, QWidget* parent)
    : QWidget(parent), m_monitor(monitor)
{
    setObjectName(QStringLiteral("musicColumn"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kSpacing);
    m_tile = new ArtworkTile(kTileSide, kTileRadius, kPlaceholderPixels, this);
    row->addWidget(m_tile, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout;
    column->setSpacing(kTextSpacing);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = new ElidedLabel(kNothingPlaying, this);
    m_title->setObjectName(QStringLiteral("musicTitle"));
    m_title->setFont(theme::systemFont(14, QFont::Bold));
    m_artist = new ElidedLabel(QString(), this);
    m_artist->setObjectName(QStringLiteral("musicArtist"));
    m_artist->setFont(theme::systemFont(12));
    QPalette secondary = m_artist->palette();
    secondary.setColor(QPalette::WindowText, theme::secondaryText());
    m_artist->setPalette(secondary);
    texts->addWidget(m_title);
    texts->addWidget(m_artist);
    column->addLayout(texts);
    m_progress = new TrackProgress(this);
    column->addWidget(m_progress);
    m_transport = new TransportRow(monitor, kTransportSpacing, 16, 22, this);
    column->addWidget(m_transport, 0, Qt::AlignHCenter);
    // The equal stretches above and below keep the block of texts and controls in the middle of
    // the height, also when sync hides some of its rows.
    auto* centred = new QVBoxLayout;
    centred->addStretch(1);
    centred->addLayout(column);
    centred->addStretch(1);
    row->addLayout(centred, 1);

    connect(&m_monitor, &Monitor::nowPlayingChanged, this, &MusicColumn::sync);
    sync();
}

void MusicColumn::sync()
{
    const std::optional<NowPlaying>& record = m_monitor.nowPlaying();
    // Null images are passed when there is no track, so the last track's artwork does not stay in
    // the tile.
    m_tile->setImages(record ? record->artwork : QImage(), record ? record->appIcon : QImage());
    m_title->setText(record ? record->title : kNothingPlaying);
    // Without a track the artist line stays, empty, so the title does not jump.
    m_artist->setText(record ? record->artist : QString());
    // A length or position that is no number (a player's glitch) has nothing to show: the block goes.
    const bool hasProgress = record && record->duration && record->elapsed && std::isfinite(*record->duration)
                             && std::isfinite(*record->elapsed);
    // The record is handed over even if the progress is about to be hidden. Only its visibility
    // depends on the numbers: a track with a NaN duration keeps its title, artist and buttons and
    // loses just the progress.
    if (record)
        m_progress->setRecord(*record);
    m_progress->setVisible(hasProgress);
    m_transport->setVisible(record.has_value());
    // Without a record the buttons are hidden, so their last playing state can stay until the next
    // track sets it.
    if (record)
        m_transport->setPlaying(record->isPlaying);
}

}  // namespace kovra
