#pragma once

#include "system/X11PointerRepick.h"

#include <QPainterPath>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>

struct xcb_connection_t;

namespace kovra {

class X11CompositorWatcher;

// The transparent window over the notch: frameless, above every window on every desktop, out of task
// bars and pagers, and never taking the keyboard on a click (see below). Typed as a critical
// notification for KWin and as a notification for the rest, so KWin and mutter keep it above full-screen windows
// too; tied to no other window, so it stays on every desktop. On X11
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

    // Shows or hides the panel. Shown over a full-screen window, under a window manager that does not place
    // it above full-screen ones where it asks, the panel bypasses the window manager until it is hidden
    // again.
    void present(bool shown, bool isOverFullScreen);
    // Whether the window manager is bypassed now (the window is override-redirect).
    bool bypassesWindowManager() const { return m_bypassesWindowManager; }
    // Whether a window manager of that name keeps (critical) notifications above full-screen windows where
    // they ask to be: KWin does. Mutter keeps them above too, but below the place of its top bar, which a
    // full-screen window hides: the notch would hang a bar's height down over the film.
    static bool placesNotificationsAboveFullScreen(const QString& windowManager);
    static bool isMutter(const QString& windowManager);
    // The running window manager's name, as the desktop watcher reads it; empty without one.
    void setWindowManager(const QString& name);

    // Replaces the view filling the panel; the panel owns it.
    void setContent(QWidget* view);
    QWidget* content() const { return m_content; }

    // The keyboard. The panel is a non-activating panel: it tells the window manager it takes no input
    // (WM_HINTS input false, no WM_TAKE_FOCUS in WM_PROTOCOLS) and Qt never to activate it on a click
    // (Qt::WindowDoesNotAcceptFocus), and it never sets the input focus itself. So a click on a tab, a
    // button or a tile leaves the keyboard with the window the user was typing in, with or without a
    // window manager.
    // How a text field in the notch gets the keyboard: nothing to do in the field. A mouse press on any
    // widget of the panel that takes text (see takesText: QLineEdit, QTextEdit, QPlainTextEdit and their
    // kin, read-only ones excepted) calls takeKeyboard() before the press reaches the field: the panel
    // remembers the window that has the keyboard, asks for input and activates itself, and Qt gives the
    // pressed field the focus. releaseKeyboard() (Escape in the field, the notch closing) hands the
    // keyboard back to that window and makes the panel refuse input again.
    // `timestamp` is the X server time of the press that asks for it.
    void takeKeyboard(quint32 timestamp = 0);
    void releaseKeyboard();
    // Whether the panel asks for the keyboard now (a text field was pressed since the notch opened).
    bool isTakingKeyboard() const { return m_isTakingKeyboard; }
    // Whether a press on `widget` is a press into a text field: it or a widget it sits in takes text input
    // and focus by click, up to `top` (excluded).
    static bool takesText(const QWidget* widget, const QWidget* top);

signals:
    // A compositing manager came or went: isCutToShape() changed.
    void cutToShapeChanged(bool isCut);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyWindowState();
    // Sets override-redirect on the unmapped window as m_bypassesWindowManager says.
    void applyBypass();
    // Shows the window once no window manager holds it in a frame any more.
    void showWhenReleased();
    void applyInputPolicy();
    void watchWindow();
    void applyInputShape();
    void applyBoundingShape();
    // Under mutter on XWayland the input shape holds only through one commit: frames keep it (see
    // X11InputShapeKeeper). shapeMayBeLost() after a commit that did not wait for it.
    void applyShapeKeeping();
    void shapeMayBeLost();
    void shapeReplaced();
    void applyBackground(bool black);
    // Has what was just written to the X server go out after the frame's paint.
    void flushAfterPaint();

    QRect m_inputRect;
    // Qt's connection to the X server, looked up once; null on any other platform.
    xcb_connection_t* m_connection = nullptr;
    // The input shape last written, in device pixels, to send only changes; absent when nothing was sent
    // to this native window yet.
    std::optional<QRect> m_appliedInput;
    QPainterPath m_visibleShape;
    QPointer<QWidget> m_content;
    std::unique_ptr<X11CompositorWatcher> m_compositor;
    // What the window's bounding shape was last set to, to send only changes: absent when nothing was sent
    // to this native window yet; an empty optional for no bounding shape (the whole window).
    std::optional<std::optional<QRegion>> m_appliedBounding;
    // Whether the window's X background was last set to black (cut to the shape) or to none; absent when
    // nothing was sent to this native window yet.
    std::optional<bool> m_appliedBlackBackground;
    // A new shape waits in Qt's X connection until the frame's paint has gone out with it.
    bool m_isShapeUnsent = false;
    bool m_isTakingKeyboard = false;
    bool m_bypassesWindowManager = false;
    QString m_windowManager;
    // Mutter looks again at what is under the pointer only when something on the screen is laid out anew,
    // not when the input shape changes: after a new shape it is made to (see X11PointerRepick).
    X11PointerRepick m_repick;
    QTimer m_repickSoon;
    // A window going out of a window manager's hands is shown again once it has given the window back.
    QTimer m_showWhenReleased;
    int m_releaseChecks = 0;
    // The X window that had the keyboard when the panel took it; none when unknown.
    quint32 m_keyboardReturnsTo = 0;
};

}  // namespace kovra
