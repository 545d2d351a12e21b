// What the program costs while music plays and the collapsed notch shows the bouncing bars, against the
// same program with nothing playing: the whole process's CPU time over 30 s, from /proc.
// Run under an X server, after building kovra-monitor:
//   scripts/test-services build/bench/now_playing_cpu [path/to/kovra-monitor] [seconds]
#include "PrivateBus.h"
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

// User plus system time of a process in seconds, or a negative number when it cannot be read.
double processCpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // Fields after the command name, which is in parentheses and may hold spaces.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    const double ticks = fields[11].toDouble() + fields[12].toDouble();  // utime, stime
    return ticks / double(sysconf(_SC_CLK_TCK));
}

// The process's resident memory in kB from /proc, or -1.
qint64 residentKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

void runEvents(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Result {
    double cpuSeconds = -1;
    double wallSeconds = 0;
    qint64 rssAfterStartKb = -1;  // once started and settled
    qint64 rssAtEndKb = -1;
};

Result measure(const QString& program, bool withPlayer, int seconds)
{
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
    Result result;
    result.rssAfterStartKb = residentKb(monitor.processId());
    const double before = processCpuSeconds(monitor.processId());
    QElapsedTimer wall;
    wall.start();
    runEvents(seconds * 1000);
    const double after = processCpuSeconds(monitor.processId());
    result.wallSeconds = double(wall.elapsed()) / 1000.0;
    result.rssAtEndKb = residentKb(monitor.processId());
    if (before >= 0 && after >= 0 && monitor.state() == QProcess::Running)
        result.cpuSeconds = after - before;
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
    for (const bool withPlayer : {true, false}) {
        const Result result = measure(program, withPlayer, seconds);
        if (result.cpuSeconds < 0) {
            std::printf("%-40s failed\n", withPlayer ? "playing, music mode (bars moving)" : "nothing playing");
            return 1;
        }
        std::printf("%-40s %.3f s CPU in %.1f s = %.2f %% of one core; resident %lld kB after start, %lld kB "
                    "at the end\n",
                    withPlayer ? "playing, music mode (bars moving):" : "nothing playing, collapsed:",
                    result.cpuSeconds, result.wallSeconds, 100.0 * result.cpuSeconds / result.wallSeconds,
                    static_cast<long long>(result.rssAfterStartKb), static_cast<long long>(result.rssAtEndKb));
    }
    return 0;
}
