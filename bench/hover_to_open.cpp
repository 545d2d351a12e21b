// How long resting the pointer on the notch takes to open it, the real program seen from outside: from the
// pointer's arrival (XTest) to the program's own "mode ... -> open" line, several times. With
// --frozen-owner, meanwhile a program that hung while it owned the clipboard takes it again every second
// and never answers. Any build of the program can be measured, so a change can be compared with the one
// before it (hoverDelay is the default 0.15 s).
//   scripts/test-services build/bench/hover_to_open [--frozen-owner] [--rounds N] [--program PATH]
#include "X11ClipboardOwner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using namespace std::chrono_literals;

void movePointer(xcb_connection_t* c, xcb_window_t root, int x, int y)
{
    xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, int16_t(x), int16_t(y), 0);
    xcb_flush(c);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// Reads the program's output until a line holds `text` or `limit` passes; whether one did.
bool waitForLine(QProcess& program, QByteArray& pending, const QByteArray& text, std::chrono::milliseconds limit)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < limit.count()) {
        const qsizetype found = pending.indexOf(text);
        if (found >= 0) {
            pending.remove(0, found + text.size());
            return true;
        }
        program.waitForReadyRead(10);
        pending += program.readAll();
        if (program.state() == QProcess::NotRunning)
            return false;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    bool frozenOwner = false;
    int rounds = 5;
    QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/../kovra-monitor");
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == "--frozen-owner")
            frozenOwner = true;
        else if (args[i] == "--rounds" && i + 1 < args.size())
            rounds = std::max(1, args[++i].toInt());
        else if (args[i] == "--program" && i + 1 < args.size())
            program = args[++i];
    }

    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "no X server; run under scripts/test-services\n");
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    movePointer(c, root, 960, 900);

    // The program keeps its settings and files in a home of its own.
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home.path());
    environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
    environment.insert("XDG_DATA_HOME", home.filePath("data"));
    environment.insert("QT_LOGGING_RULES", "KovraMonitor.mode.info=true");
    QProcess monitor;
    monitor.setProcessEnvironment(environment);
    monitor.setProcessChannelMode(QProcess::MergedChannels);
    monitor.start(program, {});
    if (!monitor.waitForStarted(5000)) {
        std::fprintf(stderr, "cannot start %s\n", qPrintable(program));
        return 1;
    }
    QByteArray pending;
    // Up and settled: nothing in its output says so, so give it a moment.
    waitForLine(monitor, pending, "never printed", 3s);

    std::unique_ptr<kovra::test::X11ClipboardOwner> owner;
    if (frozenOwner) {
        owner = std::make_unique<kovra::test::X11ClipboardOwner>(kovra::test::X11ClipboardOwner::Options{
            {{"UTF8_STRING", "never given"}}, false, 0, false, 1000ms});
        owner->waitOwning();
        // Long enough for the program to have asked the owner and be waiting, if it waits.
        waitForLine(monitor, pending, "never printed", 1500ms);
    }

    std::vector<qint64> times;
    for (int round = 0; round < rounds; ++round) {
        pending.clear();
        monitor.readAll();
        QElapsedTimer timer;
        timer.start();
        movePointer(c, root, 960, 5);
        const bool opened = waitForLine(monitor, pending, "-> open", 15s);
        const qint64 ms = timer.elapsed();
        std::printf("round %d: %s after %lld ms\n", round + 1, opened ? "open" : "NOT open", static_cast<long long>(ms));
        std::fflush(stdout);
        times.push_back(opened ? ms : -1);
        movePointer(c, root, 960, 900);
        waitForLine(monitor, pending, "open -> collapsed", 15s);
        // Let the pointer rest away a while, with the owner going on.
        waitForLine(monitor, pending, "never printed", 700ms);
    }
    monitor.terminate();
    monitor.waitForFinished(5000);
    xcb_disconnect(c);

    std::vector<qint64> opened;
    for (const qint64 ms : times)
        if (ms >= 0)
            opened.push_back(ms);
    std::sort(opened.begin(), opened.end());
    const int missed = rounds - int(opened.size());
    std::printf("hover-to-open%s: ", frozenOwner ? " with a frozen clipboard owner" : "");
    if (!opened.empty())
        std::printf("median %lld ms, longest %lld ms of %zu that opened", static_cast<long long>(opened[opened.size() / 2]),
                    static_cast<long long>(opened.back()), opened.size());
    std::printf("%s%d of %d rounds not open within 15 s\n", opened.empty() ? "" : "; ", missed, rounds);
    return 0;
}
