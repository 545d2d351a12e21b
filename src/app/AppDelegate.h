#pragma once

#include "app/XDisplay.h"
#include "core/NotchGeometry.h"
#include "model/Monitor.h"
#include "system/DesktopWatcher.h"
#include "system/PointerWatcher.h"
#include "system/Thumbnails.h"
#include "system/Workspace.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class QScreen;
class QWidget;

namespace kovra {

class LoginItem;
class NotchPanel;
class Settings;

struct AppDelegateOptions {
    MonitorOptions monitor;
    // Where the screens come from; tests give their own arrangements.
    std::function<QList<ScreenDescription>()> screens = currentScreens;
    // Makes the watcher of the desktop's pointer and drags. Unset: the X11 watcher on the xcb platform,
    // none elsewhere (the notch then opens only by the views' own doing).
    std::function<std::unique_ptr<PointerWatcher>()> pointerWatcher;
    // Makes the watcher of the desktop's top bar and full-screen windows. Unset: the X11 watcher on the xcb
    // platform, none elsewhere (the notch then sits at the top edge and shows over everything).
    std::function<std::unique_ptr<DesktopWatcher>()> desktopWatcher;
    // Whether the collapsed shape and the music strip take the pointer over themselves, a click there
    // opening the notch: where the X server sees the pointer only over its own windows (XWayland), so it
    // sees the pointer arrive at all. Elsewhere clicks pass through them.
    bool quietShapesTakePointer = isWaylandSession();
    // Opens and reveals files; unset: the desktop's (xdg-open, the file manager on the session bus).
    std::shared_ptr<Workspace> workspace;
    // Makes the shelf's thumbnails; unset: the thumbnail cache, else the pictures decoded on threads of their own.
    std::shared_ptr<Thumbnails> thumbnails;
    // Launch at login; unset: the XDG autostart entry.
    std::shared_ptr<LoginItem> loginItem;
    // Shows a file in the file manager (the settings' "Show in Finder"); unset: the desktop's.
    std::function<void(const QString& path)> reveal;
};

// The program's shell: makes the model, then the panel over the notch; once the event loop runs it
// places and shows the panel, follows the notch's mode and every screen change, and opens the settings
// and pairing windows.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    AppDelegate();
    explicit AppDelegate(Settings& settings, AppDelegateOptions options = {}, QObject* parent = nullptr);
    ~AppDelegate() override;

    void applicationDidFinishLaunching();

    // Both made on first use and kept; closing only hides them.
    void openSettings();
    void openPairing();

    Monitor& monitor() { return *m_monitor; }
    NotchPanel& panel() { return *m_panel; }
    QWidget* settingsWindow() const { return m_settingsWindow.get(); }
    QWidget* pairingWindow() const { return m_pairingWindow.get(); }
    // The geometry the panel was last placed for; absent until a screen was found.
    std::optional<NotchGeometry> geometry() const { return m_geometry; }
    PointerWatcher* pointerWatcher() const { return m_pointer.get(); }
    DesktopWatcher* desktopWatcher() const { return m_desktop.get(); }
    // Opens files and shows them in the file manager, for the notch and the windows.
    Workspace& workspace() const { return *m_options.workspace; }
    // The pending hover check; running while one is due.
    const QTimer& hoverWork() const { return m_hoverWork; }

private:
    void rebuild();
    // Where the notch is now: the screens and the desktop around them as they are at this moment.
    std::optional<NotchGeometry> currentGeometry() const;
    // Builds a fresh root view for the notch of this geometry and puts it into the panel.
    void installRootView(const NotchGeometry& geometry);
    void watchScreens();
    void watchScreen(QScreen* screen);
    void modeDidChange();
    void updateInputShape();
    // Shows the panel, except for the collapsed shape and the music strip over a full-screen window: a
    // screen without a camera housing would show them as a black box over the film.
    void updatePresence();
    void updateDragProbeArea();
    void bringUp(QWidget& window);
    // The screen the notch is on, where the windows open.
    QScreen* notchScreen() const;

    // The pointer rules: every left down, left up, move and left drag of the desktop comes here.
    void handle(const PointerEvent& event);
    void scheduleHover();
    void hoverCheckDue();
    // Whether `position` is on the notch as it is drawn now, with a 2-pixel margin.
    bool isInside(const NotchGeometry& geometry, const QPointF& position) const;

    Settings& m_settings;
    AppDelegateOptions m_options;
    std::unique_ptr<Monitor> m_monitor;
    std::unique_ptr<NotchPanel> m_panel;
    std::unique_ptr<QWidget> m_settingsWindow;
    std::unique_ptr<QWidget> m_pairingWindow;
    std::optional<NotchGeometry> m_geometry;
    NotchMode m_lastMode = NotchMode::collapsed;
    std::unique_ptr<PointerWatcher> m_pointer;
    std::unique_ptr<DesktopWatcher> m_desktop;
    // One hover check at most, due hoverDelay after the pointer came onto the notch.
    QTimer m_hoverWork;
    // The drag count at the last left release: a drag that moved it since is a new one.
    qint64 m_lastDragChange = 0;
    // Screen changes come in bursts (a monitor plugged in moves and resizes several screens).
    QTimer m_rebuildSoon;
};

}  // namespace kovra
