#pragma once

#include <QWidget>

namespace kovra {

// The notice shown at the bottom of the open notch: a phone symbol and one line of black text, cut in the
// middle when too long, on a white capsule. It takes no clicks. Painted as one piece so that it can fade
// as a whole.
class NotchToast : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kFontPixels = 11;
    static constexpr qreal kHorizontalPadding = 12;
    static constexpr qreal kVerticalPadding = 6;
    static constexpr qreal kSymbolSpacing = 5;

    explicit NotchToast(QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    // The text as drawn at the current width.
    QString shownText() const;

    qreal opacity() const { return m_opacity; }
    void setOpacity(qreal opacity);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal symbolPixels() const;
    QRectF textRect() const;

    QString m_text;
    qreal m_opacity = 1;
};

}  // namespace kovra
