/*
 * Brings up the real delegate with throwaway settings and works its notch and menus with the
 * probe's pointer. Construction starts the delegate and waits for its panel; openOn then has to
 * succeed before a tab's view can be clicked. Pointer moves and waits alternate, since the widgets
 * answer only while the event loop runs.
 */
#include "RunningNotch.h"

#include "app/NotchPanel.h"
#include "core/SettingsKey.h"
#include "ui/notch/NotchView.h"

#include "QuietMonitor.h"
#include "WaitFor.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMenu>

namespace kovra::test {

using namespace std::chrono_literals;

RunningNotch::RunningNotch(AppDelegateOptions options)
{
    // Parked far below the top edge first, so the notch does not start out hovered.
    m_probe.restPointer(QPoint(960, 900));
    m_settings = std::make_unique<Settings>(m_dir.filePath("KovraMonitor.conf"));
    m_settings->setValue(SettingsKey::hoverDelay, 0.05);
    // No alert of this machine's own may change the notch's mode under the test.
    MonitorOptions quiet = quietMonitorOptions(options.monitor.phoneLink, options.monitor.pasteboard);
    // Carried over by hand, because the quiet options replace everything else the caller set under
    // `monitor`.
    quiet.chooseFolder = options.monitor.chooseFolder;
    options.monitor = quiet;
    m_delegate = std::make_unique<AppDelegate>(*m_settings, std::move(options));
    m_delegate->applicationDidFinishLaunching();
    m_isUp = X11Probe::waitExposed(m_delegate->panel());
}

RunningNotch::~RunningNotch()
{
    if (QMenu* menu = shownMenu())
        menu->close();
    m_probe.releaseButton(1);
    m_probe.restPointer(QPoint(960, 900));
    // Goes while the settings and the probe it ran with still exist.
    m_delegate.reset();
    X11Probe::syncQt();
}

bool RunningNotch::openOn(NotchTab tab)
{
    monitor().setTab(tab);
    m_probe.movePointer(QPoint(960, 10));
    if (!waitFor([&] { return monitor().mode() == NotchMode::open; }, 5s))
        return false;
    const auto* view = qobject_cast<const NotchView*>(m_delegate->panel().content());
    // Open mode alone is not enough: the view must also stand still, or a click could miss a
    // moving target.
    return view && waitFor([&] { return !view->isAnimating() && currentTabView(); }, 5s);
}

QWidget* RunningNotch::currentTabView()
{
    const auto* view = qobject_cast<const NotchView*>(m_delegate->panel().content());
    return view ? view->tabView() : nullptr;
}

void RunningNotch::click(QWidget& widget, int button)
{
    click(widget, widget.rect().center(), button);
}

void RunningNotch::click(QWidget& widget, const QPoint& point, int button)
{
    X11Probe::syncQt();
    m_probe.movePointer(widget.mapToGlobal(point));
    // The condition never holds, so this just runs the event loop for 30 ms before the press.
    waitFor([] { return false; }, 30ms);
    m_probe.click(button);
    X11Probe::syncQt();
}

void RunningNotch::glide(QPoint from, QPoint to, int steps)
{
    for (int i = 1; i <= steps; ++i) {
        // Multiplying before dividing makes the last step land exactly on `to`: 0 to 100 in 4
        // steps gives 25, 50, 75, 100.
        m_probe.movePointer(from + (to - from) * i / steps);
        waitFor([] { return false; }, 20ms);
    }
}

QMenu* RunningNotch::shownMenu()
{
    QMenu* shown = nullptr;
    waitFor(
        [&] {
            // No early exit: with several menus visible, the last one listed wins.
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* menu = qobject_cast<QMenu*>(widget); menu && menu->isVisible())
                    shown = menu;
            return shown != nullptr;
        },
        3s);
    return shown;
}

bool RunningNotch::choose(QMenu& menu, const QString& item)
{
    for (QAction* action : menu.actions()) {
        if (action->text() != item)
            continue;
        X11Probe::waitExposed(menu);
        const QPoint target = menu.mapToGlobal(menu.actionGeometry(action).center());
        glide(QCursor::pos(), target, 4);
        // The menu takes an item once the pointer has rested on it.
        waitFor([&] { return menu.activeAction() == action; }, 2s);
        m_probe.click();
        X11Probe::syncQt();
        return true;
    }
    return false;
}

}  // namespace kovra::test
