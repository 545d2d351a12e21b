#pragma once

#include <QPainterPath>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QWidget>

#include <memory>
#include <optional>

namespace kovra {

class X11CompositorWatcher;

// The transparent window over the notch: frameless, above every window on every desktop, out of task
// bars and pagers, shown without taking the focus (the note editor inside can still take it). On X11
// only `inputRect` takes the pointer; everything else in the panel lets clicks through. Without a
// compositing manager the X server shows a translucent window's pixels without their alpha (a black
// rectangle), so the window is then cut to `visibleShape`; with one it stays whole for the shadow.
class NotchPanel : public QWidget {
    Q_OBJECT
public:
    explicit NotchPanel(QWidget* parent = nullptr);
    ~NotchPanel() override;

    // The part of the panel that takes the pointer, in panel coordinates. Empty: every click passes.
    void setInputRect(const QRect& rect);
    QRect inputRect() const { return m_inputRect; }

    // The part of the panel that shows, in panel coordinates: the notch as drawn now. Empty until set.
    void setVisibleShape(const QPainterPath& shape);
    QPainterPath visibleShape() const { return m_visibleShape; }
    // Whether the window is cut to the visible shape now: on X11 while no compositing manager runs.
    bool isCutToShape() const;

    // Replaces the view filling the panel; the panel owns it.
    void setContent(QWidget* view);
    QWidget* content() const { return m_content; }

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyWindowState();
    void applyInputShape();
    void applyBoundingShape();

    QRect m_inputRect;
    QPainterPath m_visibleShape;
    QPointer<QWidget> m_content;
    std::unique_ptr<X11CompositorWatcher> m_compositor;
    // What the window's bounding shape was last set to, to send only changes: absent when nothing was sent
    // to this native window yet; an empty optional for no bounding shape (the whole window).
    std::optional<std::optional<QRegion>> m_appliedBounding;
};

}  // namespace kovra
