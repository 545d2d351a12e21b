#pragma once

#include <QFrame>

class QPainter;

namespace kovra {

// The card look: a softly lit rounded panel that groups content inside the notch. As a container it pads
// its content by `padding` on every side; paint() draws the same look for views that paint themselves.
class Card : public QFrame {
    Q_OBJECT
public:
    static constexpr qreal kRadius = 14;
    static constexpr qreal kFillOpacity = 0.08;
    static constexpr qreal kStrokeOpacity = 0.06;

    explicit Card(qreal padding = 10, QWidget* parent = nullptr);

    qreal padding() const { return m_padding; }
    void setPadding(qreal padding);

    // Draws the card's background and inner stroke filling `rect`.
    static void paint(QPainter& painter, const QRectF& rect);

protected:
    void paintEvent(QPaintEvent* event) override;
    // A layout set on the card gets no margins of its own: the padding is the card's only inset.
    bool event(QEvent* event) override;

private:
    qreal m_padding;
    const QLayout* m_unpaddedLayout = nullptr;
};

// Wraps `content` in a new card with the given padding and returns the card; add the card to a layout
// where the content would have gone.
Card* card(QWidget* content, qreal padding);

}  // namespace kovra
