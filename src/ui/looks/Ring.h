#pragma once

#include <QString>
#include <QWidget>

#include <optional>

namespace kovra {

// One round gauge: a faint full track, a white arc from 12 o'clock clockwise to `value` (1.0 is a full
// circle), the value in the middle and a caption under it. Screen readers see it as one element named
// by the caption, whose value is the centre text or the whole percentage ("42 percent").
class Ring : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kDiameter = 44;
    static constexpr qreal kLineWidth = 5;
    static constexpr qreal kTopPadding = 4;
    static constexpr qreal kSpacing = 9;
    static constexpr qreal kCenterFontPixels = 11;
    static constexpr qreal kCaptionFontPixels = 10;
    static constexpr qreal kTrackOpacity = 0.15;

    explicit Ring(QWidget* parent = nullptr);

    // `center` absent: the middle shows the value as a percentage.
    void set(double value, const std::optional<QString>& center, const QString& label);

    double value() const { return m_value; }
    const std::optional<QString>& center() const { return m_center; }
    QString label() const { return m_label; }

    // What the middle shows: `center`, else the whole percentage with "%".
    QString centerText() const;
    // The gauge's value for screen readers: `center`, else "42 percent".
    QString accessibleValue() const;
    // The share of the circle the arc covers: the value held to 0...1; 0 for a value that is no number.
    qreal arcFraction() const;

    // value × 100 truncated toward zero; 0 for a value that is no number, held to the 64-bit range.
    static qint64 wholePercent(double value);

    // Where the ring is drawn, in widget coordinates.
    QRectF ringRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_value = 0;
    std::optional<QString> m_center;
    QString m_label;
};

}  // namespace kovra
