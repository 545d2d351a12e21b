#pragma once

#include "model/Monitor.h"
#include "model/NotchGeometry.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class QScreen;
class QWidget;

namespace kovra {

class NotchPanel;
class Settings;

struct AppDelegateOptions {
    MonitorOptions monitor;
    // Where the screens come from; tests give their own arrangements.
    std::function<QList<ScreenDescription>()> screens = currentScreens;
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

private:
    void rebuild();
    // Builds a fresh root view for the notch of this geometry and puts it into the panel.
    void installRootView(const NotchGeometry& geometry);
    void watchScreens();
    void watchScreen(QScreen* screen);
    void modeDidChange();
    void updateInputShape();
    void bringUp(std::unique_ptr<QWidget>& window, const QString& title);

    Settings& m_settings;
    AppDelegateOptions m_options;
    std::unique_ptr<Monitor> m_monitor;
    std::unique_ptr<NotchPanel> m_panel;
    std::unique_ptr<QWidget> m_settingsWindow;
    std::unique_ptr<QWidget> m_pairingWindow;
    std::optional<NotchGeometry> m_geometry;
    NotchMode m_lastMode = NotchMode::collapsed;
    // Screen changes come in bursts (a monitor plugged in moves and resizes several screens).
    QTimer m_rebuildSoon;
};

}  // namespace kovra
