#pragma once

#include <QString>
#include <QVariantAnimation>
#include <QWidget>

namespace kovra {

// The focus timer's ring: a faint full track, a white arc from 12 o'clock clockwise over the share of
// the phase gone by, and the time left in the middle. The arc moves linearly over a second to each new
// share; digits that change roll downwards as they count down. Screen readers see one element, named
// "Focus, 24:59 left". The stroke is centred on a circle of kDiameter, so its outer half lies outside
// that square: the widget is kOverhang bigger all round, and its layout lets that margin overlap.
class FocusRing : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kDiameter = 100;
    static constexpr qreal kLineWidth = 7;
    static constexpr qreal kTrackOpacity = 0.15;
    static constexpr qreal kTimeFontPixels = 22;
    static constexpr int kArcAnimationMs = 1000;
    static constexpr int kDigitAnimationMs = 300;
    // The stroke's outer half, in whole pixels, around the ring's square.
    static constexpr int kOverhang = 4;

    explicit FocusRing(QWidget* parent = nullptr);
    ~FocusRing() override;

    // `fraction` is held to 0…1 (no number: 0).
    void set(double fraction, const QString& timeText, const QString& phaseTitle);

    // Where the arc is heading, and where it is drawn now (mid-animation included).
    double fraction() const { return m_target; }
    double shownFraction() const { return m_shown; }
    QString timeText() const { return m_time; }
    bool isAnimating() const;
    // The ring's square, kDiameter wide, in this widget's coordinates: the circle is the one it bounds.
    QRectF circleRect() const;

    QSize sizeHint() const override { return {int(kDiameter) + 2 * kOverhang, int(kDiameter) + 2 * kOverhang}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void drawTime(QPainter& painter, const QRectF& box);

    double m_target = 0;
    double m_shown = 0;
    QString m_time;
    QString m_previousTime;
    double m_digitProgress = 1;
    QVariantAnimation m_arc;
    QVariantAnimation m_digits;
};

}  // namespace kovra
