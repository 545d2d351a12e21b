#include "app/AppDelegate.h"
#include "app/XDisplay.h"
#include "system/InstanceLock.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace {

// Qt's xcb platform takes the display from `-display NAME` as well as from $DISPLAY.
const char* displayArgument(int argc, char** argv)
{
    // Stops one short of the end, so an option without a value after it is ignored.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "-display") == 0 || std::strcmp(argv[i], "--display") == 0)
            return argv[i + 1];
    return nullptr;
}

}  // namespace

int main(int argc, char** argv)
{
    // The panel is an X11 window; on a Wayland session it runs through XWayland.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    if (qgetenv("QT_QPA_PLATFORM").startsWith("xcb")) {
        const QString problem = kovra::xDisplayProblem(displayArgument(argc, argv));
        if (!problem.isEmpty()) {
            std::fprintf(stderr, "kovra-monitor: %s\n", problem.toLocal8Bit().constData());
            return 1;
        }
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kovra Monitor"));
    QApplication::setApplicationVersion(QStringLiteral(KOVRA_VERSION));
    // The installed desktop entry, which desktops match the program's windows to.
    QGuiApplication::setDesktopFileName(QStringLiteral("kovra-monitor"));
    QApplication::setQuitOnLastWindowClosed(false);

    const char* display = displayArgument(argc, argv);
    kovra::InstanceLock instance(QDBusConnection::sessionBus(),
        kovra::InstanceLock::defaultLockFile(QString::fromLocal8Bit(display ? display : qgetenv("DISPLAY").constData())));
    if (!instance.acquire()) {
        std::fputs("Kovra Monitor is already running\n", stderr);
        return 0;
    }

    kovra::AppDelegate delegate;
    QTimer::singleShot(0, &delegate, &kovra::AppDelegate::applicationDidFinishLaunching);
    return app.exec();
}
