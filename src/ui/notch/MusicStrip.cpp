/*
 * Shows the picture of the playing track on the left and a child widget with the bars on the
 * right, and follows the monitor and the desktop's motion setting through their signals. sync
 * picks the picture and asks for a repaint only when it changed; paintEvent then draws from
 * m_image alone. Monitor and animations are held by reference, so they must outlive the strip.
 */
#include "ui/notch/MusicStrip.h"

#include "model/Monitor.h"
#include "system/DesktopAnimations.h"
#include "ui/looks/AccessibleElement.h"
#include "ui/notch/MusicBars.h"
#include "ui/tabs/ArtworkTile.h"

#include <QPaintEvent>
#include <QPainter>

#include <cmath>

namespace kovra {

MusicStrip::MusicStrip(Monitor& monitor, DesktopAnimations& animations, double notchWidth, double height,
                       QWidget* parent)
    : QWidget(parent), m_monitor(monitor), m_animations(animations), m_notchWidth(notchWidth)
{
    setObjectName(QStringLiteral("musicStrip"));
    setAttribute(Qt::WA_TranslucentBackground);
    resize(int(std::ceil(notchWidth + 2 * kSideWidth)), int(std::ceil(height)));
    m_bars = new MusicBars(!m_animations.reduceMotion(), this);
    // The strip is read as one element, its title.
    accessibility::hide(*m_bars);
    // Qt holds back the resize event of a widget not yet shown, so the bars are placed here by
    // hand.
    layoutBars();
    connect(&m_animations, &DesktopAnimations::changed, this, &MusicStrip::syncMotion);
    connect(&m_monitor, &Monitor::nowPlayingChanged, this, &MusicStrip::sync);
    sync();
}

void MusicStrip::syncMotion()
{
    m_bars->setAnimated(!m_animations.reduceMotion());
}

QRectF MusicStrip::artworkRect() const
{
    return {(kSideWidth - kArtworkSide) / 2, (height() - kArtworkSide) / 2, kArtworkSide, kArtworkSide};
}

void MusicStrip::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutBars();
}

void MusicStrip::layoutBars()
{
    const QSize bars = m_bars->size();
    const double left = width() - kSideWidth;
    // Centred in the right side: bars 20 wide leave (46 - 20) / 2 = 13 on either side.
    m_bars->move(int(std::round(left + (kSideWidth - bars.width()) / 2)), int(std::round((height() - bars.height()) / 2.0)));
}

void MusicStrip::sync()
{
    const std::optional<NowPlaying>& record = m_monitor.nowPlaying();
    setAccessibleName(QStringLiteral("Playing: ") + (record ? record->title : QString()));
    QImage next;
    if (record)
        next = !record->artwork.isNull() ? record->artwork : record->appIcon;
    // cacheKey identifies the image data without comparing pixels, so a record that changes only
    // the title costs no repaint.
    if (next.cacheKey() != m_image.cacheKey() || next.isNull() != m_image.isNull()) {
        m_image = next;
        update(artworkRect().toAlignedRect());
    }
}

void MusicStrip::paintEvent(QPaintEvent* event)
{
    // Only the artwork is the strip's own; a repaint of the bars beside it leaves it be.
    if (!event->region().intersects(artworkRect().toAlignedRect()))
        return;
    QPainter painter(this);
    ArtworkTile::paintTile(painter, artworkRect(), kArtworkRadius, m_image, kArtworkSide * 0.6, 0.7);
}

}  // namespace kovra
