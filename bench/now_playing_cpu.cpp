// What the program costs while music plays and the collapsed notch shows the bouncing bars, against the
// same program with nothing playing: the whole process's CPU time over 30 s, from /proc.
// Run under an X server, after building kovra-monitor:
//   scripts/test-services build/bench/now_playing_cpu [path/to/kovra-monitor] [seconds]
#include "PrivateBus.h"
#include "ProcessStats.h"
#include "TestPlayer.h"

#include <QCoreApplication>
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

// Runs the program once from start to stop. The locals are destroyed in reverse order, so the
// process goes first, then its home, then the player and last the bus they both used.
Result measure(const QString& program, bool withPlayer, int seconds)
{
    // A bus of its own keeps players on the user's session out of the run, so "nothing playing"
    // holds whatever the desktop is doing.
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
    // An empty temporary home keeps the user's settings and data from affecting the figures, and
    // the run from changing them.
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
    // The program's error output shows on this terminal, while its standard output stays out of
    // the printed results.
    monitor.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    monitor.start(program, {});
    if (!monitor.waitForStarted(10000)) {
        std::fprintf(stderr, "could not start %s\n", qPrintable(program));
        return {};
    }
    // Let it start, find the player and settle into its mode; the player lives in this process and
    // answers from this loop.
    runEvents(5000);
    Result result;
    result.rssAfterStartKb = kovra::bench::residentKb(pid_t(monitor.processId()));
    // A failed reading of -1 becomes -0.001 here, still negative, so the check below catches it.
    const double before = kovra::bench::cpuMs(pid_t(monitor.processId())) / 1000;
    QElapsedTimer wall;
    wall.start();
    runEvents(seconds * 1000);
    const double after = kovra::bench::cpuMs(pid_t(monitor.processId())) / 1000;
    // The time that really passed, as the event loop may return a little later than asked.
    result.wallSeconds = double(wall.elapsed()) / 1000.0;
    result.rssAtEndKb = kovra::bench::residentKb(pid_t(monitor.processId()));
    // A program that ended during the run leaves cpuSeconds at -1. Otherwise readings of 1.20 and
    // 1.65 give 0.45 s.
    if (before >= 0 && after >= 0 && monitor.state() == QProcess::Running)
        result.cpuSeconds = after - before;
    // Stopping comes after the last reading, so shutdown costs are not counted. The program gets 5
    // s to leave by itself before it is killed.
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
    // The default path is relative to this executable, so it does not depend on the working
    // directory.
    const QString program = arguments.size() > 1
        ? arguments[1]
        : QFileInfo(QCoreApplication::applicationDirPath() + QStringLiteral("/../kovra-monitor")).absoluteFilePath();
    const int seconds = arguments.size() > 2 ? arguments[2].toInt() : 30;
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "needs an X server: scripts/test-services %s\n", argv[0]);
        return 2;
    }
    std::printf("program: %s, %d s each\n", qPrintable(program), seconds);
    // The playing run comes first, and a failure in either run ends the program with 1; a missing
    // display has already returned 2.
    for (const bool withPlayer : {true, false}) {
        const Result result = measure(program, withPlayer, seconds);
        if (result.cpuSeconds < 0) {
            std::printf("%-40s failed\n", withPlayer ? "playing, music mode (bars moving)" : "nothing playing");
            return 1;
        }
        // The share is of a single core: 0.45 s in 30.0 s prints 1.50 %, and several busy threads
        // could take it above 100 %.
        std::printf("%-40s %.3f s CPU in %.1f s = %.2f %% of one core; resident %lld kB after start, %lld kB "
                    "at the end\n",
                    withPlayer ? "playing, music mode (bars moving):" : "nothing playing, collapsed:",
                    result.cpuSeconds, result.wallSeconds, 100.0 * result.cpuSeconds / result.wallSeconds,
                    static_cast<long long>(result.rssAfterStartKb), static_cast<long long>(result.rssAtEndKb));
    }
    return 0;
}
