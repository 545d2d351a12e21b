#pragma once

#include <QGraphicsEffect>
#include <QPixmap>

namespace kovra {

// Draws its widget at an opacity, for fading it in or out. A partly transparent widget is drawn from a
// picture of it, as Qt's opacity effect does, so overlapping parts do not show through each other; unlike
// that one it keeps the picture from frame to frame until something in the widget asks to be drawn anew,
// so a fade over a moving notch costs a copy per frame rather than drawing everything in it again.
class FadeEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    explicit FadeEffect(QObject* parent = nullptr);

    qreal opacity() const { return m_opacity; }
    void setOpacity(qreal opacity);

protected:
    void draw(QPainter* painter) override;
    void sourceChanged(ChangeFlags flags) override;

private:
    qreal m_opacity = 1;
    QPixmap m_picture;
    QPoint m_offset;
};

}  // namespace kovra
