/*
 * Carries a signal out of its handler into the event loop through a non-blocking pipe. The handler
 * writes a byte, the socket notifier sees the pipe become readable, and received() empties it and
 * asks the application to quit. The pipe ends and the previous handlers are process-wide, so only
 * the instance that installed them restores them.
 */
#include "system/QuitSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <array>
#include <cerrno>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace kovra {

namespace {

constexpr std::array<int, 3> quitSignals{SIGTERM, SIGINT, SIGHUP};

// The handler may only do what is async-signal-safe: it writes one byte to a pipe the event loop watches.
int wakeWrite = -1;
int wakeRead = -1;
std::array<struct sigaction, quitSignals.size()> previous {};

void onSignal(int)
{
    // The signal may land between a failed call and its errno check, which write() must not
    // disturb.
    const int saved = errno;
    const char byte = 1;
    // A full pipe already holds a wake-up.
    [[maybe_unused]] const ssize_t written = ::write(wakeWrite, &byte, 1);
    errno = saved;
}

}  // namespace

QuitSignals::QuitSignals(QObject* parent)
    : QObject(parent)
{
    if (wakeWrite >= 0)
        return;  // one per process
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    wakeRead = fds[0];
    wakeWrite = fds[1];
    m_notifier = std::make_unique<QSocketNotifier>(wakeRead, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &QuitSignals::received);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // The pipe exists before the first handler is installed, so an early signal finds somewhere to
    // write.
    for (size_t i = 0; i < quitSignals.size(); ++i)
        sigaction(quitSignals[i], &action, &previous[i]);
    m_installed = true;
}

QuitSignals::~QuitSignals()
{
    if (!m_installed)
        return;
    // Handlers go back first; otherwise a signal could write to a closed descriptor.
    for (size_t i = 0; i < quitSignals.size(); ++i)
        sigaction(quitSignals[i], &previous[i], nullptr);
    m_notifier.reset();
    ::close(wakeRead);
    ::close(wakeWrite);
    wakeRead = wakeWrite = -1;
}

void QuitSignals::received()
{
    char bytes[16];
    // Leftover bytes would fire the notifier again. Several signals may merge into one quit, and
    // the empty non-blocking pipe ends the loop.
    while (::read(wakeRead, bytes, sizeof bytes) > 0) {
    }
    QCoreApplication::quit();
}

}  // namespace kovra
