#include "app/AppDelegate.h"

#include "app/NotchPanel.h"
#include "model/Settings.h"
#include "model/SettingsKey.h"
#include "ui/FolderChooser.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QPalette>
#include <QPointer>
#include <QScreen>
#include <QWidget>

namespace kovra {

namespace {

Q_LOGGING_CATEGORY(lcMode, "KovraMonitor.mode")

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
    palette.setColor(QPalette::Button, base);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::ToolTipBase, base);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, QColor(0x8c, 0x8c, 0x8c));
    palette.setColor(QPalette::Highlight, QColor(0x0a, 0x84, 0xff));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, QColor(0x40, 0x9c, 0xff));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0x6e, 0x6e, 0x6e));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x6e, 0x6e, 0x6e));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x6e, 0x6e, 0x6e));
    return palette;
}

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
    // The model does all its start-up work before the panel exists.
    m_monitor = std::make_unique<Monitor>(m_settings, m_options.monitor);
    m_panel = std::make_unique<NotchPanel>();
    m_rebuildSoon.setSingleShot(true);
    m_rebuildSoon.setInterval(0);
    connect(&m_rebuildSoon, &QTimer::timeout, this, &AppDelegate::rebuild);
}

AppDelegate::~AppDelegate()
{
    m_monitor->setOnModeChange({});
    // The views inside the panel read the model: they go first.
    m_settingsWindow.reset();
    m_pairingWindow.reset();
    m_panel.reset();
}

void AppDelegate::applicationDidFinishLaunching()
{
    rebuild();
    m_panel->show();
    m_monitor->setOnModeChange([self = QPointer<AppDelegate>(this)] {
        if (self)
            self->modeDidChange();
    });
    watchScreens();
    // The open shape follows the tab and the Home setting without a mode change; so does the input shape.
    connect(m_monitor.get(), &Monitor::tabChanged, this, &AppDelegate::updateInputShape);
    connect(&m_settings, &Settings::changed, this, [this](const QString& key) {
        if (key == SettingsKey::showHome)
            updateInputShape();
    });
}

void AppDelegate::rebuild()
{
    const std::optional<NotchGeometry> geometry = notchGeometry(m_options.screens());
    if (!geometry)
        return;
    m_geometry = geometry;
    m_panel->setGeometry(panelFrame(*geometry).toRect());
    installRootView(*geometry);
    updateInputShape();
}

void AppDelegate::installRootView(const NotchGeometry& geometry)
{
    // The notch's root view is not built yet; the panel stays empty and transparent until it is.
    Q_UNUSED(geometry);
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
    const NotchMode mode = m_monitor->mode();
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
    m_panel->setInputRect(
        panelInputRect(m_panel->size(), *m_geometry, m_monitor->mode(), m_monitor->isTall(), showHome));
}

void AppDelegate::openSettings()
{
    bringUp(m_settingsWindow, QStringLiteral("Kovra Monitor Settings"));
}

void AppDelegate::openPairing()
{
    bringUp(m_pairingWindow, QStringLiteral("Pair phone"));
}

void AppDelegate::bringUp(std::unique_ptr<QWidget>& window, const QString& title)
{
    if (!window) {
        // Its content is built by the settings and pairing views; the window itself is kept for good.
        window = std::make_unique<QWidget>(nullptr, Qt::Window);
        window->setWindowTitle(title);
        window->setAccessibleName(title);
        window->setPalette(darkPalette());
        window->setAutoFillBackground(true);
        window->ensurePolished();
        window->adjustSize();
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            window->move(screen->availableGeometry().center() - window->rect().center());
    }
    // The notch closes behind the window unless it is pinned or a drag is under way.
    m_monitor->setHovering(false);
    window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace kovra
