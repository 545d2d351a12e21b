#pragma once

#include <QAbstractButton>
#include <QString>

namespace kovra {

// A plain transport button: only its symbol, in white, dimmed while pressed. Its title is its text and
// accessible name ("Previous", "Play", "Pause", "Next") and is never drawn.
class TransportButton : public QAbstractButton {
    Q_OBJECT
public:
    TransportButton(const QString& title, const QString& symbol, qreal pixels, QWidget* parent = nullptr);

    QString symbol() const { return m_symbol; }
    qreal pixels() const { return m_pixels; }
    void set(const QString& title, const QString& symbol);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    qreal m_pixels;
};

}  // namespace kovra
