#include "app/AppDelegate.h"

#include "app/NotchPanel.h"
#include "core/Settings.h"
#include "core/SettingsKey.h"
#include "phone/PhoneLink.h"
#include "system/DesktopThumbnails.h"
#include "system/DesktopWorkspace.h"
#include "system/X11DesktopWatcher.h"
#include "system/X11PointerWatcher.h"
#include "system/XdgLoginItem.h"
#include "ui/notch/FolderChooser.h"
#include "ui/notch/NotchView.h"
#include "ui/settings/PairingWindow.h"
#include "ui/settings/SettingsWindow.h"
#include "ui/looks/Icons.h"
#include "ui/settings/WindowLook.h"

#include <QApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QPalette>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace kovra {

namespace {

// Off by default: one line per hover is noise in a terminal. QT_LOGGING_RULES="KovraMonitor.mode.info=true"
// turns it on.
Q_LOGGING_CATEGORY(lcMode, "KovraMonitor.mode", QtWarningMsg)

std::unique_ptr<PointerWatcher> desktopPointerWatcher()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    return std::make_unique<X11PointerWatcher>();
}

std::unique_ptr<DesktopWatcher> desktopWatcherOfThisDesktop()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    return std::make_unique<X11DesktopWatcher>();
}

// The hover delay as a timer interval: a value stored by another hand that is negative, not a number or
// absurdly long must not stall or wrap the timer.
std::chrono::milliseconds hoverDelay(const Settings& settings)
{
    const double seconds = settings.doubleValue(SettingsKey::hoverDelay);
    if (!std::isfinite(seconds) || seconds <= 0)
        return std::chrono::milliseconds(0);
    return std::chrono::milliseconds(std::llround(std::min(seconds, 3600.0) * 1000));
}

// How far a file drag may be from the collapsed notch and still open it.
constexpr double kDragReach = 40;
// The pointer counts as on the notch this far outside the drawn shape.
constexpr double kHoverMargin = 2;

}  // namespace

AppDelegate::AppDelegate()
    : AppDelegate(Settings::instance())
{
}

AppDelegate::AppDelegate(Settings& settings, AppDelegateOptions options, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_options(std::move(options))
{
    if (!m_options.monitor.chooseFolder)
        m_options.monitor.chooseFolder = chooseSaveFolder;
    if (!m_options.workspace)
        m_options.workspace = std::make_shared<DesktopWorkspace>();
    if (!m_options.thumbnails)
        m_options.thumbnails = std::make_shared<DesktopThumbnails>();
    if (!m_options.loginItem)
        m_options.loginItem = std::make_shared<XdgLoginItem>();
    // The file manager shows the file selected where it answers; else its folder opens.
    if (!m_options.reveal)
        m_options.reveal = [workspace = m_options.workspace](const QString& path) { workspace->reveal(path); };
    // Every window of the program, the settings and pairing windows among them, carries its icon.
    QApplication::setWindowIcon(icons::program());
    // The model does all its start-up work before the panel exists.
    m_monitor = std::make_unique<Monitor>(m_settings, m_options.monitor);
    m_panel = std::make_unique<NotchPanel>();
    m_pointer = m_options.pointerWatcher ? m_options.pointerWatcher() : desktopPointerWatcher();
    m_lastDragChange = m_pointer ? m_pointer->dragChangeCount() : 0;
    m_desktop = m_options.desktopWatcher ? m_options.desktopWatcher() : desktopWatcherOfThisDesktop();
    m_hoverWork.setSingleShot(true);
    connect(&m_hoverWork, &QTimer::timeout, this, &AppDelegate::hoverCheckDue);
    m_rebuildSoon.setSingleShot(true);
    m_rebuildSoon.setInterval(0);
    connect(&m_rebuildSoon, &QTimer::timeout, this, &AppDelegate::rebuild);
}

AppDelegate::~AppDelegate()
{
    m_monitor->setOnModeChange({});
    m_hoverWork.stop();
    m_pointer.reset();
    m_desktop.reset();
    // The views inside the panel read the model: they go first.
    m_settingsWindow.reset();
    m_pairingWindow.reset();
    m_panel.reset();
}

void AppDelegate::applicationDidFinishLaunching()
{
    rebuild();
    updatePresence();
    m_monitor->setOnModeChange([self = QPointer<AppDelegate>(this)] {
        if (self)
            self->modeDidChange();
    });
    watchScreens();
    // A top bar that comes, goes or changes height moves the notch.
    if (m_desktop)
        connect(m_desktop.get(), &DesktopWatcher::stateChanged, &m_rebuildSoon, qOverload<>(&QTimer::start));
    // The open shape follows the tab and the Home setting without a mode change; so does the input shape.
    connect(m_monitor.get(), &Monitor::tabChanged, this, &AppDelegate::updateInputShape);
    connect(&m_settings, &Settings::changed, this, [this](const QString& key) {
        if (key == SettingsKey::showHome)
            updateInputShape();
        if (key == SettingsKey::showShelf)
            updateDragProbeArea();
    });
    // One watcher serves for the whole desktop, this program's own windows included; it only observes, so
    // every click still reaches whatever is under the pointer.
    if (m_pointer)
        connect(m_pointer.get(), &PointerWatcher::pointerEvent, this, &AppDelegate::handle);
    updateDragProbeArea();
}

std::optional<NotchGeometry> AppDelegate::currentGeometry() const
{
    return notchGeometry(m_options.screens(), m_desktop ? m_desktop->state() : DesktopState{});
}

void AppDelegate::rebuild()
{
    const std::optional<NotchGeometry> geometry = currentGeometry();
    if (!geometry)
        return;
    // The views depend on the notch's size only: a notch that just moves keeps them and what they hold.
    const bool isSameNotch = m_geometry && m_panel->content() && m_geometry->notchWidth == geometry->notchWidth
                             && m_geometry->height == geometry->height;
    m_geometry = geometry;
    m_panel->setWindowManager(m_desktop ? m_desktop->state().windowManager : QString());
    m_panel->setGeometry(panelFrame(*geometry).toRect());
    if (!isSameNotch)
        installRootView(*geometry);
    updateInputShape();
    updateDragProbeArea();
    updatePresence();
}

void AppDelegate::installRootView(const NotchGeometry& geometry)
{
    const QPointer<AppDelegate> self(this);
    NotchViewActions actions;
    actions.openSettings = [self] {
        if (self)
            self->openSettings();
    };
    actions.openPairing = [self] {
        if (self)
            self->openPairing();
    };
    actions.quit = [] { QCoreApplication::quit(); };
    // The phone's questions and transfers go through the model's coordinator; the model outlives the view.
    Monitor& monitor = *m_monitor;
    actions.decide = [&monitor](const IncomingPrompt& prompt, bool accept) {
        monitor.phoneLink().decide(prompt, accept);
    };
    actions.saveElsewhere = [&monitor](const IncomingPrompt& prompt) { monitor.acceptIncomingElsewhere(prompt); };
    actions.cancelTransfer = [&monitor](const QString& id) { monitor.phoneLink().cancelTransfer(id); };
    actions.transfers = &monitor.phoneLink().transfers();
    actions.workspace = m_options.workspace.get();
    actions.thumbnails = m_options.thumbnails.get();
    // A fresh view each time: whatever it held for itself starts afresh, the model keeps its state.
    auto* view = new NotchView(*m_monitor, m_settings, geometry.notchWidth, geometry.height, std::move(actions));
    // What shows of the panel follows the notch as it is drawn, through every frame of a mode change.
    NotchPanel* panel = m_panel.get();
    const auto showShape = [panel, view] { panel->setVisibleShape(view->visiblePath().translated(view->pos())); };
    connect(view, &NotchView::shapeChanged, panel, showShape);
    view->setCutToShape(panel->isCutToShape());
    connect(panel, &NotchPanel::cutToShapeChanged, view, &NotchView::setCutToShape);
    m_panel->setContent(view);
    showShape();
}

void AppDelegate::watchScreens()
{
    const auto rebuildSoon = [this] { m_rebuildSoon.start(); };
    connect(qApp, &QGuiApplication::screenAdded, this, [this, rebuildSoon](QScreen* screen) {
        watchScreen(screen);
        rebuildSoon();
    });
    // Deferred: while the signal runs, the leaving screen is still in the list.
    connect(qApp, &QGuiApplication::screenRemoved, this, rebuildSoon);
    connect(qApp, &QGuiApplication::primaryScreenChanged, this, rebuildSoon);
    for (QScreen* screen : QGuiApplication::screens())
        watchScreen(screen);
}

void AppDelegate::watchScreen(QScreen* screen)
{
    connect(screen, &QScreen::geometryChanged, &m_rebuildSoon, qOverload<>(&QTimer::start));
    connect(screen, &QScreen::availableGeometryChanged, &m_rebuildSoon, qOverload<>(&QTimer::start));
}

void AppDelegate::modeDidChange()
{
    updateInputShape();
    updatePresence();
    const NotchMode mode = m_monitor->mode();
    // Only the open notch has fields to type in; closing gives the keyboard back to where it was.
    if (mode != NotchMode::open)
        m_panel->releaseKeyboard();
    if (mode != m_lastMode) {
        qCInfo(lcMode, "mode %s -> %s", notchModeName(m_lastMode), notchModeName(mode));
        m_lastMode = mode;
    }
}

void AppDelegate::updateInputShape()
{
    if (!m_geometry) {
        m_panel->setInputRect({});
        return;
    }
    const bool showHome = m_settings.boolValue(SettingsKey::showHome);
    m_panel->setInputRect(panelInputRect(m_panel->size(), *m_geometry, m_monitor->mode(), m_monitor->isTall(),
                                         showHome, m_options.quietShapesTakePointer));
}

void AppDelegate::updatePresence()
{
    const bool isOverFullScreen = m_geometry && m_geometry->isOverFullScreen;
    const NotchMode mode = m_monitor->mode();
    const bool isQuiet = mode == NotchMode::collapsed || mode == NotchMode::music;
    m_panel->present(!(isOverFullScreen && isQuiet), isOverFullScreen);
}

void AppDelegate::updateDragProbeArea()
{
    if (!m_pointer)
        return;
    // Where a file drag opens the notch: there the drag's types must be known.
    QRectF near;
    if (m_geometry && m_settings.boolValue(SettingsKey::showShelf))
        near = notchRect(*m_geometry, NotchMode::collapsed, false, false)
                   .adjusted(-kDragReach, -kDragReach, kDragReach, kDragReach)
                   .intersected(m_geometry->screenFrame);
    m_pointer->setDragProbeArea(near);
}

bool AppDelegate::isInside(const NotchGeometry& geometry, const QPointF& position) const
{
    const bool showHome = m_settings.boolValue(SettingsKey::showHome);
    const QRectF shape = notchRect(geometry, m_monitor->mode(), m_monitor->isTall(), showHome);
    return shape.adjusted(-kHoverMargin, -kHoverMargin, kHoverMargin, kHoverMargin).contains(position);
}

void AppDelegate::handle(const PointerEvent& event)
{
    const std::optional<NotchGeometry> geometry = currentGeometry();
    if (!geometry)
        return;
    // The watcher reads the position when it reports, so this is where the pointer is now.
    const QPointF pointer = event.position;
    const bool inside = isInside(*geometry, pointer);
    switch (event.kind) {
    case PointerEvent::Kind::leftDown:
        // The click was the panel's: it opens the notch as resting on it does.
        if (inside && m_options.quietShapesTakePointer && !takesPointer(m_monitor->mode())) {
            m_hoverWork.stop();
            m_monitor->setHovering(true);
        }
        if (m_monitor->pinned() && !inside) {
            // A click elsewhere ends note editing: the editor gives up the keyboard, the notch lets go.
            if (QWidget* focused = m_panel->focusWidget())
                focused->clearFocus();
            m_monitor->setPinned(false);
        }
        break;
    case PointerEvent::Kind::leftUp:
        m_lastDragChange = m_pointer ? m_pointer->dragChangeCount() : 0;
        if (m_monitor->dragging()) {
            m_monitor->setHovering(inside);
            m_monitor->setDragging(false);
        }
        break;
    case PointerEvent::Kind::leftDragged: {
        if (m_monitor->dragging() || !m_pointer)
            break;
        const QRectF collapsed = notchRect(*geometry, NotchMode::collapsed, false, false);
        const bool isNear = collapsed.adjusted(-kDragReach, -kDragReach, kDragReach, kDragReach).contains(pointer);
        // A window move, a text selection or a drag that began before the last release is no file drag.
        if (isNear && m_pointer->dragChangeCount() != m_lastDragChange && m_pointer->dragHasFileURLs()
            && m_settings.boolValue(SettingsKey::showShelf)) {
            m_monitor->setTab(NotchTab::shelf);
            m_monitor->setDragging(true);
        }
        break;
    }
    case PointerEvent::Kind::moved:
        if (inside) {
            if (!m_monitor->hovering() && !m_hoverWork.isActive())
                scheduleHover();
        } else {
            m_hoverWork.stop();
            if (m_monitor->hovering())
                m_monitor->setHovering(false);
            if (m_monitor->dragging() && !event.isAnyButtonHeld)
                m_monitor->setDragging(false);
        }
        break;
    }
}

void AppDelegate::scheduleHover()
{
    // Read at each hover, so a changed delay applies from the next one.
    m_hoverWork.start(hoverDelay(m_settings));
}

void AppDelegate::hoverCheckDue()
{
    // The pointer may have left without a move reaching us: look again.
    const std::optional<NotchGeometry> geometry = currentGeometry();
    if (!geometry || !m_pointer)
        return;
    if (isInside(*geometry, m_pointer->position()))
        m_monitor->setHovering(true);
}

void AppDelegate::openSettings()
{
    if (!m_settingsWindow) {
        SettingsWindow::Services services;
        services.loginItem = m_options.loginItem.get();
        services.notesPath = m_monitor->notesFile();
        services.home = QDir::homePath();
        services.reveal = m_options.reveal;
        m_settingsWindow = std::make_unique<SettingsWindow>(m_settings, m_monitor->phoneLink(), std::move(services));
        windowlook::centre(*m_settingsWindow, notchScreen());
    }
    bringUp(*m_settingsWindow);
}

void AppDelegate::openPairing()
{
    if (!m_pairingWindow) {
        m_pairingWindow = std::make_unique<PairingWindow>(m_monitor->phoneLink(), m_settings);
        windowlook::centre(*m_pairingWindow, notchScreen());
    }
    bringUp(*m_pairingWindow);
}

QScreen* AppDelegate::notchScreen() const
{
    if (m_geometry)
        if (QScreen* screen = QGuiApplication::screenAt(m_geometry->screenFrame.center().toPoint()))
            return screen;
    return QGuiApplication::primaryScreen();
}

void AppDelegate::bringUp(QWidget& window)
{
    // The notch closes behind the window unless it is pinned or a drag is under way.
    m_monitor->setHovering(false);
    window.show();
    window.raise();
    window.activateWindow();
}

}  // namespace kovra
