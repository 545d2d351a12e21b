#pragma once

#include <QRectF>
#include <QVariantAnimation>
#include <QWidget>

namespace kovra {

class Settings;

// A live sample of the notch's looks in the General tab: a mock notch over a striped backdrop, drawn
// with the current opacity and blur; it opens ("Open") after the pointer has rested on it for the hover
// delay and closes as soon as the pointer leaves.
class AppearancePreview : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 100;
    static constexpr int kStripes = 14;
    static constexpr QSizeF kClosedSize{120, 24};
    static constexpr QSizeF kOpenSize{200, 70};

    explicit AppearancePreview(Settings& settings, QWidget* parent = nullptr);

    bool isHovering() const { return m_hovering; }
    bool isOpen() const { return m_open; }
    // The mock notch as drawn now, in this widget's coordinates.
    QRectF notchRect() const;
    // "Open" or "Hover me".
    QString notchText() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setHovering(bool hovering);
    void setOpen(bool open);

    Settings& m_settings;
    bool m_hovering = false;
    bool m_open = false;
    // Whether the compositor blurs behind the settings window, as the notch asks it to behind itself.
    bool m_isBlurring = false;
    // 0 closed … 1 open, eased over 0.18 s.
    qreal m_openness = 0;
    QVariantAnimation m_animation;
};

}  // namespace kovra
