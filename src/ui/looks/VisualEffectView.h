#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRegion>
#include <QWidget>

namespace kovra {

// The blurred backdrop of the notch and the settings window. Where the compositor blurs behind windows it
// asks for blur behind its shape and paints a light dark tint; elsewhere (GNOME Shell, any compositor
// without KWin's blur) it paints black dark enough that what lies behind never shows through text, as
// it would not through a blur: 10% of it at most, whatever the opacity over it. Its window must be translucent (Qt::WA_TranslucentBackground). One per top-level window: the
// blur request is a property of the window.
class VisualEffectView : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kBlurredTint = 0.35;
    static constexpr qreal kUnblurredTint = 0.9;

    explicit VisualEffectView(QWidget* parent = nullptr);
    ~VisualEffectView() override;

    // The area to fill and blur, in this widget's coordinates; an empty path means the whole widget.
    void setShape(const QPainterPath& shape);
    QPainterPath shape() const { return m_shape; }

    // Whether the compositor blurs behind the window (checked each time the view is shown).
    bool isBlurring() const { return m_isBlurring; }

    // The tint over the blurred or unblurred backdrop, for this view and views that draw their own
    // background (paired with a blur request, blurbehind::request, for the same region of the window).
    static QColor tint(bool isBlurring);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QPainterPath effectiveShape() const;
    void requestBlur(const QRegion& windowRegion);

    QPainterPath m_shape;
    bool m_isBlurring = false;
    bool m_hasRequest = false;
    QRegion m_requested;
};

}  // namespace kovra
