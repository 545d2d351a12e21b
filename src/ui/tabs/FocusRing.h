#pragma once

#include <QString>
#include <QVariantAnimation>
#include <QWidget>

namespace kovra {

// The focus timer's ring: a faint full track, a white arc from 12 o'clock clockwise over the share of
// the phase gone by, and the time left in the middle. The arc moves linearly over a second to each new
// share; digits that change roll downwards as they count down. Screen readers see one element, named
// "Focus, 24:59 left".
class FocusRing : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kDiameter = 100;
    static constexpr qreal kLineWidth = 7;
    static constexpr qreal kTrackOpacity = 0.15;
    static constexpr qreal kTimeFontPixels = 22;
    static constexpr int kArcAnimationMs = 1000;
    static constexpr int kDigitAnimationMs = 300;

    explicit FocusRing(QWidget* parent = nullptr);
    ~FocusRing() override;

    // `fraction` is held to 0…1 (no number: 0).
    void set(double fraction, const QString& timeText, const QString& phaseTitle);

    // Where the arc is heading, and where it is drawn now (mid-animation included).
    double fraction() const { return m_target; }
    double shownFraction() const { return m_shown; }
    QString timeText() const { return m_time; }
    bool isAnimating() const;

    QSize sizeHint() const override { return {int(kDiameter), int(kDiameter)}; }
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
