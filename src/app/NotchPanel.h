#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

namespace kovra {

// The transparent window over the notch: frameless, above every window on every desktop, out of task
// bars and pagers, shown without taking the focus (the note editor inside can still take it). On X11
// only `inputRect` takes the pointer; everything else in the panel lets clicks through.
class NotchPanel : public QWidget {
    Q_OBJECT
public:
    explicit NotchPanel(QWidget* parent = nullptr);
    ~NotchPanel() override;

    // The part of the panel that takes the pointer, in panel coordinates. Empty: every click passes.
    void setInputRect(const QRect& rect);
    QRect inputRect() const { return m_inputRect; }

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

    QRect m_inputRect;
    QPointer<QWidget> m_content;
};

}  // namespace kovra
