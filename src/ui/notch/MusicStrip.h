#pragma once

#include <QWidget>

namespace kovra {

class DesktopAnimations;
class Monitor;
class MusicBars;

// What the notch shows beside the camera housing while music plays: the track's artwork (or the
// player's icon, or a note symbol) on the left, the bouncing bars on the right, the hardware notch left
// black between them. Screen readers read it as one element, "Playing: " and the title. The bars stand
// still while the desktop asks for less motion.
class MusicStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kSideWidth = 46;
    static constexpr qreal kArtworkSide = 22;
    static constexpr qreal kArtworkRadius = 6;

    MusicStrip(Monitor& monitor, DesktopAnimations& animations, double notchWidth, double height,
               QWidget* parent = nullptr);

    MusicBars* bars() const { return m_bars; }
    QRectF artworkRect() const;
    // The artwork, else the player's icon; null while the note symbol shows.
    const QImage& shownImage() const { return m_image; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void sync();
    void syncMotion();
    void layoutBars();

    Monitor& m_monitor;
    DesktopAnimations& m_animations;
    double m_notchWidth;
    QImage m_image;
    MusicBars* m_bars;
};

}  // namespace kovra
