/*
 * Runs the program's delegate and panel against settings in a temporary folder and drives them
 * through the X server's pointer. The constructor only prepares the settings and the delegate, so
 * launch() has to come before whatever needs the root view. After that, settle() is the common
 * wait: it compares the model with the view, and openOn() builds on it.
 */
#include "NotchUnderTest.h"

#include "app/NotchPanel.h"
#include "core/SettingsKey.h"
#include "ui/notch/NotchView.h"

#include "ScreenGrab.h"
#include "WaitFor.h"

#include <QDir>

namespace kovra::test {

using namespace std::chrono_literals;

NotchUnderTest::NotchUnderTest(AppDelegateOptions options, const QVariantMap& values)
{
    m_probe.restPointer(QPoint(960, 800));
    m_settings = std::make_unique<Settings>(m_dir.filePath(QStringLiteral("KovraMonitor.conf")));
    m_settings->setValue(SettingsKey::hoverDelay, 0.05);
    // Stored after the default, so a test that passes its own hoverDelay replaces the 0.05.
    for (auto it = values.begin(); it != values.end(); ++it)
        m_settings->setValue(it.key(), it.value());
    m_delegate = std::make_unique<AppDelegate>(*m_settings, std::move(options));
}

NotchUnderTest::~NotchUnderTest()
{
    m_probe.releaseButton(1);
    // Reset here, not left to member destruction, so that syncQt() runs once the delegate is gone.
    m_delegate.reset();
    X11Probe::syncQt();
}

NotchView* NotchUnderTest::view() const
{
    return qobject_cast<NotchView*>(m_delegate->panel().content());
}

bool NotchUnderTest::launch()
{
    m_delegate->applicationDidFinishLaunching();
    return X11Probe::waitExposed(m_delegate->panel()) && view();
}

bool NotchUnderTest::settle(NotchMode mode)
{
    return waitFor(
        [&] {
            NotchView* root = view();
            // The model can already be in `mode` while the view shows another or still animates,
            // so all of these must hold in the same pass.
            return root && monitor().mode() == mode && root->shownMode() == mode && !root->isAnimating();
        },
        10s);
}

bool NotchUnderTest::openOn(NotchTab tab)
{
    monitor().setTab(tab);
    monitor().setPinned(true);
    if (!settle(NotchMode::open))
        return false;
    X11Probe::syncQt();
    return true;
}

void NotchUnderTest::click(QWidget& widget)
{
    m_probe.movePointer(widget.mapToGlobal(widget.rect().center()));
    m_probe.click();
    X11Probe::syncQt();
}

QImage NotchUnderTest::grabNotch() const
{
    X11Probe::syncQt();
    const QRect panel = m_delegate->panel().geometry();
    // A panel 900 high gives its top 260 rows, one 200 high gives all 200.
    return grabScreen(QRect(panel.x(), panel.y(), panel.width(), std::min(panel.height(), 260)));
}

void NotchUnderTest::keep(const QImage& image, const QString& name)
{
    const QString folder = qEnvironmentVariable("KOVRA_SCREENSHOT_DIR");
    if (folder.isEmpty() || image.isNull())
        return;
    QDir().mkpath(folder);
    image.save(QDir(folder).filePath(name + QStringLiteral(".png")), "PNG");
}

}  // namespace kovra::test
