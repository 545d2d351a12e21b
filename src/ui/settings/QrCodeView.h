#pragma once

#include <QImage>
#include <QWidget>

namespace kovra {

// The pairing QR code, 180 × 180, scaled without smoothing so every module stays sharp.
class QrCodeView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSide = 180;

    explicit QrCodeView(QWidget* parent = nullptr);

    void setImage(const QImage& image);
    QImage image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
};

}  // namespace kovra
