#pragma once

#include "app/AppDelegate.h"
#include "core/Settings.h"

#include "X11Probe.h"

#include <QImage>
#include <QString>
#include <QTemporaryDir>
#include <QVariantMap>

#include <memory>

namespace kovra {

class NotchView;

namespace test {

// The whole program on the test's X server: settings in a temporary folder, the real delegate and panel
// with a quiet model (no machine alerts), and a probe that moves the real pointer.
class NotchUnderTest {
public:
    // `options.monitor` should come from quietMonitorOptions(). `values` are stored in the settings
    // before the program starts, over a short hover delay.
    explicit NotchUnderTest(AppDelegateOptions options, const QVariantMap& values = {});
    ~NotchUnderTest();

    Settings& settings() { return *m_settings; }
    AppDelegate& delegate() { return *m_delegate; }
    Monitor& monitor() { return m_delegate->monitor(); }
    X11Probe& probe() { return m_probe; }
    // The root view in the panel; null before launch.
    NotchView* view() const;

    // Launches and waits for the panel to be on screen; whether it came up.
    bool launch();
    // Holds the notch open on `tab` and waits until it stands still.
    bool openOn(NotchTab tab);
    // Waits until the notch stands still in `mode`.
    bool settle(NotchMode mode);
    // Moves the real pointer onto the widget's centre and clicks there.
    void click(QWidget& widget);

    // The panel's top as the X server shows it (the notch and what lies around it), in root pixels.
    QImage grabNotch() const;
    // Saves `image` as <name>.png in the folder KOVRA_SCREENSHOT_DIR names, when it names one.
    static void keep(const QImage& image, const QString& name);

private:
    QTemporaryDir m_dir;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<AppDelegate> m_delegate;
    X11Probe m_probe;
};

}  // namespace test
}  // namespace kovra
