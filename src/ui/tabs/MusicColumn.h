#pragma once

#include <QWidget>

namespace kovra {

class ArtworkTile;
class ElidedLabel;
class Monitor;
class TrackProgress;
class TransportRow;

// The Home tab's music column: a large artwork tile beside the title, the artist, the track's progress
// and the transport buttons. Follows `Monitor::nowPlaying`; "Nothing playing" without a track.
class MusicColumn : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kTileSide = 112;
    static constexpr qreal kTileRadius = 16;
    static constexpr qreal kPlaceholderPixels = 28;
    static constexpr int kSpacing = 14;
    static constexpr int kTextSpacing = 8;
    static constexpr int kTransportSpacing = 18;

    MusicColumn(Monitor& monitor, QWidget* parent = nullptr);

    ArtworkTile* tile() const { return m_tile; }
    ElidedLabel* titleLabel() const { return m_title; }
    ElidedLabel* artistLabel() const { return m_artist; }
    TrackProgress* progress() const { return m_progress; }
    TransportRow* transport() const { return m_transport; }

private:
    void sync();

    Monitor& m_monitor;
    ArtworkTile* m_tile;
    ElidedLabel* m_title;
    ElidedLabel* m_artist;
    TrackProgress* m_progress;
    TransportRow* m_transport;
};

}  // namespace kovra
