/*
 * Gives windows a common look: a dark palette, a plain frame of fixed size and a place in the
 * middle of a screen. The functions keep no state and act only on the window they are given.
 * Centring uses the window's current size, so the style, which sets that size, has to be applied
 * first.
 */
#include "ui/settings/WindowLook.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace kovra::windowlook {

QPalette darkPalette()
{
    QPalette palette;
    const QColor window(0x1e, 0x1e, 0x1e);
    const QColor base(0x28, 0x28, 0x28);
    const QColor text(0xf0, 0xf0, 0xf0);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3a));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::Light, QColor(0x55, 0x55, 0x55));
    palette.setColor(QPalette::Midlight, QColor(0x48, 0x48, 0x48));
    palette.setColor(QPalette::Mid, QColor(0x30, 0x30, 0x30));
    palette.setColor(QPalette::Dark, QColor(0x16, 0x16, 0x16));
    palette.setColor(QPalette::Shadow, Qt::black);
    palette.setColor(QPalette::ToolTipBase, base);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, QColor(0x8c, 0x8c, 0x8c));
    palette.setColor(QPalette::Highlight, QColor(0x0a, 0x84, 0xff));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, QColor(0x40, 0x9c, 0xff));
    // Setting a colour without a group sets it for all groups, so these greys must come after the
    // general text colours or they would be overwritten.
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0x6e, 0x6e, 0x6e));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x6e, 0x6e, 0x6e));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x6e, 0x6e, 0x6e));
    return palette;
}

// Call it before the window is shown: changing the flags of a visible widget hides it.
void setFixedWindowStyle(QWidget& window, const QString& title, QSize size)
{
    // Customised flags: only a title and a close button, so the window manager is told (Motif hints) that
    // the window cannot be minimised or maximised; the fixed size tells it (normal hints) it cannot be resized.
    window.setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window.setWindowTitle(title);
    window.setAccessibleName(title);
    window.setFixedSize(size);
    window.setPalette(darkPalette());
}

void centre(QWidget& window, const QScreen* screen)
{
    // Without a given screen the primary one is used; if there is none either, the window stays
    // where it is.
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame(QPoint(0, 0), window.size());
    // The available area leaves out panels and docks. In one of 1920 × 1040 at the origin, a 480 ×
    // 560 window lands at (720, 240).
    frame.moveCenter(screen->availableGeometry().center());
    window.move(frame.topLeft());
}

}  // namespace kovra::windowlook
