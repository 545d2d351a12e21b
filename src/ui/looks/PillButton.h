#pragma once

#include <QAbstractButton>
#include <QString>

namespace kovra {

// The capsule text button: optional symbol and text in 11 px semibold, padded 10 left and right and 5 top
// and bottom, on a capsule of white 0.12 (0.25 while pressed). The text colour is inherited from the
// parent's palette (window text). Only the capsule takes clicks.
class PillButton : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(QString symbol READ symbol WRITE setSymbol)
public:
    static constexpr qreal kFontPixels = 11;
    static constexpr qreal kHorizontalPadding = 10;
    static constexpr qreal kVerticalPadding = 5;
    static constexpr qreal kIconSpacing = 4;
    static constexpr qreal kRestingOpacity = 0.12;
    static constexpr qreal kPressedOpacity = 0.25;

    explicit PillButton(const QString& text = {}, const QString& symbol = {}, QWidget* parent = nullptr);

    QString symbol() const { return m_symbol; }
    void setSymbol(const QString& symbol);

    QColor backgroundColor() const;
    // Where the symbol and the text are drawn, in widget coordinates (empty when absent).
    QRectF symbolRect() const;
    QRectF textRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void changeEvent(QEvent* event) override;

private:
    QSizeF contentSize() const;
    QRectF capsuleRect() const;

    QString m_symbol;
};

}  // namespace kovra
