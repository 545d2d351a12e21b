#pragma once

#include "app/AppDelegate.h"
#include "core/Settings.h"

#include "X11Probe.h"

#include <QTemporaryDir>

#include <memory>

class QMenu;
class QWidget;

namespace kovra::test {

// The whole program on the test's Xvfb (1920 x 1080, no window manager): the real delegate with its
// pointer watcher, clipboard, workspace and thumbnails, driven through XTest as a hand would.
class RunningNotch {
public:
    explicit RunningNotch(AppDelegateOptions options = {});
    ~RunningNotch();

    // Whether the panel came up.
    bool isUp() const { return m_isUp; }
    AppDelegate& delegate() { return *m_delegate; }
    Monitor& monitor() { return m_delegate->monitor(); }
    Settings& settings() { return *m_settings; }
    X11Probe& probe() { return m_probe; }

    // Rests the pointer on the notch until it opens on `tab`; whether it did.
    bool openOn(NotchTab tab);
    // The tab's view as the open notch shows it, once shown and still.
    template <class View>
    View* tabView()
    {
        return qobject_cast<View*>(currentTabView());
    }

    // Moves the pointer onto the middle of `widget` (or `point` in it) and clicks `button` there.
    void click(QWidget& widget, int button = 1);
    void click(QWidget& widget, const QPoint& point, int button = 1);
    // Moves in small steps, as a hand does, letting both ends of a drag answer between them.
    void glide(QPoint from, QPoint to, int steps = 8);

    // The context menu on screen, once it shows; null when none came.
    static QMenu* shownMenu();
    // Clicks the menu's item of that text through XTest; whether there was one.
    bool choose(QMenu& menu, const QString& item);

private:
    QWidget* currentTabView();

    QTemporaryDir m_dir;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<AppDelegate> m_delegate;
    X11Probe m_probe;
    bool m_isUp = false;
};

}  // namespace kovra::test
