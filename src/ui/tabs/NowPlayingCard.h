#pragma once

#include "ui/looks/Card.h"

namespace kovra {

class ArtworkTile;
class ElidedLabel;
class Monitor;
class TransportRow;

// The Stats tab's compact now-playing row on a card: a small artwork tile, the title (or "Nothing
// playing") over the artist, and the transport buttons while a track is known.
class NowPlayingCard : public Card {
    Q_OBJECT
public:
    static constexpr qreal kPadding = 10;
    static constexpr int kContentHeight = 44;
    static constexpr qreal kTileSide = 42;
    static constexpr qreal kTileRadius = 9;
    static constexpr qreal kPlaceholderPixels = 16;
    static constexpr int kSpacing = 10;
    static constexpr int kTransportSpacing = 6;

    explicit NowPlayingCard(Monitor& monitor, QWidget* parent = nullptr);

    ArtworkTile* tile() const { return m_tile; }
    ElidedLabel* titleLabel() const { return m_title; }
    ElidedLabel* artistLabel() const { return m_artist; }
    TransportRow* transport() const { return m_transport; }

private:
    void sync();

    Monitor& m_monitor;
    ArtworkTile* m_tile;
    ElidedLabel* m_title;
    ElidedLabel* m_artist;
    TransportRow* m_transport;
};

}  // namespace kovra
