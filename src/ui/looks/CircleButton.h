#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>

namespace kovra {

// The round icon button of the notch: the symbol alone in a circle of `diameter`. Its title is not drawn
// but is its text and accessible name. Active: black symbol on white, unchanged when pressed. Inactive:
// white symbol on white 0.12, 0.25 while pressed. Only the circle takes clicks.
class CircleButton : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(bool active READ isActive WRITE setActive)
    Q_PROPERTY(qreal diameter READ diameter WRITE setDiameter)
    Q_PROPERTY(QString symbol READ symbol WRITE setSymbol)
public:
    static constexpr qreal kIconScale = 0.45;
    static constexpr qreal kRestingOpacity = 0.12;
    static constexpr qreal kPressedOpacity = 0.25;

    explicit CircleButton(const QString& title = {}, const QString& symbol = {}, bool active = false,
                          qreal diameter = 26, QWidget* parent = nullptr);

    bool isActive() const { return m_active; }
    void setActive(bool active);
    qreal diameter() const { return m_diameter; }
    void setDiameter(qreal diameter);
    QString symbol() const { return m_symbol; }
    void setSymbol(const QString& symbol);
    // The title: the button's text and accessible name, kept exactly (never drawn). Change it here rather
    // than with setText() so both stay equal.
    void setTitle(const QString& title);

    // The symbol's size in logical pixels: diameter × 0.45.
    qreal iconPixelSize() const { return m_diameter * kIconScale; }
    // Colours for the current state (active, pressed).
    QColor backgroundColor() const;
    QColor foregroundColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    QRectF circleRect() const;

    bool m_active = false;
    qreal m_diameter = 26;
    QString m_symbol;
};

}  // namespace kovra
