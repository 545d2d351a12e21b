// What the program costs while music plays and the collapsed notch shows the bouncing bars, while music
// plays and the pointer rests on the notch so it stands open on Home, and with nothing playing: the
// whole process's CPU time over 30 s each, from /proc.
// Run under an X server, after building kovra-monitor:
//   scripts/test-services build/bench/now_playing_cpu [path/to/kovra-monitor] [seconds]
#include "PrivateBus.h"
#include "ProcessStats.h"
#include "ScreenGrab.h"
#include "TestPlayer.h"
#include "X11Probe.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

using kovra::test::TestPlayer;

// Waits while still handling events, where a plain sleep would leave the player in this process
// unable to answer the program and QProcess unaware of its exit.
void runEvents(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Result {
    // Stays negative unless the whole measurement succeeded; main takes that as the sign of
    // failure.
    double cpuSeconds = -1;
    double wallSeconds = 0;
    qint64 rssAfterStartKb = -1;  // once started and settled
    qint64 rssAtEndKb = -1;
};

enum class Scene { playingCollapsed, playingOpen, nothingPlaying };

Result measure(const QString& program, Scene scene, int seconds)
{
    const bool withPlayer = scene != Scene::nothingPlaying;
    // The pointer away from the notch, or resting on it (the notch sits at the top of the screen's middle).
    kovra::test::X11Probe probe;
    const QPoint away(200, 700);
    probe.restPointer(away);
    kovra::test::PrivateBus bus;
    if (!bus.isRunning()) {
        std::fprintf(stderr, "dbus-daemon did not start\n");
        return {};
    }
    std::unique_ptr<TestPlayer> player;
    if (withPlayer) {
        player = std::make_unique<TestPlayer>(
            bus.address(), QStringLiteral("bench"),
            QList<TestPlayer::Track>{TestPlayer::track(QStringLiteral("Long song"), {QStringLiteral("Band")},
                                                        3'600'000'000LL)});
        player->setStatus(QStringLiteral("Playing"));
    }
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral(".cache")));
    environment.remove(QStringLiteral("KOVRA_HELPER_DIR"));
    QProcess monitor;
    monitor.setProcessEnvironment(environment);
    monitor.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    monitor.start(program, {});
    if (!monitor.waitForStarted(10000)) {
        std::fprintf(stderr, "could not start %s\n", qPrintable(program));
        return {};
    }
    // Let it start, find the player and settle into its mode; the player lives in this process and
    // answers from this loop.
    runEvents(5000);
    if (scene == Scene::playingOpen) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(probe.connection())).data;
        probe.movePointer(QPoint(screen->width_in_pixels / 2, 4));
        probe.sync();
        // Past the hover delay and the opening.
        runEvents(2000);
    }
    // With KOVRA_SCREENSHOT_DIR set, the screen's top as each scene starts, to see it is the one meant.
    if (const QString keep = qEnvironmentVariable("KOVRA_SCREENSHOT_DIR"); !keep.isEmpty()) {
        QDir().mkpath(keep);
        kovra::test::grabScreen(QRect(0, 0, 1920, 320))
            .save(QDir(keep).filePath(QStringLiteral("now-playing-cpu-%1.png").arg(int(scene))));
    }
    Result result;
    result.rssAfterStartKb = kovra::bench::residentKb(pid_t(monitor.processId()));
    const double before = kovra::bench::cpuMs(pid_t(monitor.processId())) / 1000;
    QElapsedTimer wall;
    wall.start();
    runEvents(seconds * 1000);
    const double after = kovra::bench::cpuMs(pid_t(monitor.processId())) / 1000;
    result.wallSeconds = double(wall.elapsed()) / 1000.0;
    result.rssAtEndKb = kovra::bench::residentKb(pid_t(monitor.processId()));
    if (before >= 0 && after >= 0 && monitor.state() == QProcess::Running)
        result.cpuSeconds = after - before;
    probe.restPointer(away);
    monitor.terminate();
    if (!monitor.waitForFinished(5000)) {
        monitor.kill();
        monitor.waitForFinished(5000);
    }
    return result;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const QString program = arguments.size() > 1
        ? arguments[1]
        : QFileInfo(QCoreApplication::applicationDirPath() + QStringLiteral("/../kovra-monitor")).absoluteFilePath();
    const int seconds = arguments.size() > 2 ? arguments[2].toInt() : 30;
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "needs an X server: scripts/test-services %s\n", argv[0]);
        return 2;
    }
    std::printf("program: %s, %d s each\n", qPrintable(program), seconds);
    const std::pair<Scene, const char*> scenes[] = {
        {Scene::playingCollapsed, "playing, music mode (bars moving):"},
        {Scene::playingOpen, "playing, open on Home:"},
        {Scene::nothingPlaying, "nothing playing, collapsed:"},
    };
    for (const auto& [scene, label] : scenes) {
        const Result result = measure(program, scene, seconds);
        if (result.cpuSeconds < 0) {
            std::printf("%-40s failed\n", label);
            return 1;
        }
        std::printf("%-40s %.3f s CPU in %.1f s = %.2f %% of one core; resident %lld kB after start, %lld kB "
                    "at the end\n",
                    label,
                    result.cpuSeconds, result.wallSeconds, 100.0 * result.cpuSeconds / result.wallSeconds,
                    static_cast<long long>(result.rssAfterStartKb), static_cast<long long>(result.rssAtEndKb));
    }
    return 0;
}
