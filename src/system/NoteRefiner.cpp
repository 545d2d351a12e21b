#include "system/NoteRefiner.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kovra::NoteRefiner {

namespace {

using Clock = std::chrono::steady_clock;

const QString kNotFound = QStringLiteral("Claude Code CLI not found (~/.local/bin/claude)");
const QString kTimedOut = QStringLiteral("AI refine timed out after 60 s");
const QString kFailed = QStringLiteral("AI refine failed");

// Error output is only ever shown as one status line; the rest is read and dropped.
constexpr qsizetype kErrorCap = 64 * 1024;
constexpr qsizetype kChunk = 64 * 1024;
// Once the pipes are closed, how often to look whether the tool has ended.
constexpr std::chrono::milliseconds kExitPoll{20};

RefineError failed(const QString& message)
{
    return {RefineError::Kind::failed, message};
}

RefineError platformError(int error)
{
    return {RefineError::Kind::platform, QString::fromLocal8Bit(std::strerror(error))};
}

// The process groups of the tools running now. A group leaves before its leader is reaped, and signals
// are sent under the same lock, so a group id is never signalled after the system may have reused it.
struct RunningTools {
    std::mutex lock;
    std::condition_variable changed;
    std::set<pid_t> groups;
    // Every run takes a ticket before it starts its tool; a stop covers the runs with a ticket below
    // `stopBefore`, also one whose tool was only just starting and not yet in `groups`.
    quint64 nextTicket = 0;
    quint64 stopBefore = 0;
};

RunningTools& runningTools()
{
    static RunningTools tools;
    return tools;
}

void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// A pipe whose far end is gone makes a write raise SIGPIPE; for the tool's input that only means the tool
// did not read it all. The signal is held off on this thread while feeding it and any it caused dropped.
class SigpipeGuard {
public:
    SigpipeGuard()
    {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        m_wasPending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &m_pipe, &m_old);
    }
    ~SigpipeGuard()
    {
        if (!m_wasPending) {
            const timespec now{0, 0};
            while (sigtimedwait(&m_pipe, nullptr, &now) == SIGPIPE) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

private:
    sigset_t m_pipe;
    sigset_t m_old;
    bool m_wasPending = false;
};

std::vector<QByteArray> childEnvironment(const QString& home)
{
    std::vector<QByteArray> entries;
    QByteArray inheritedPath;
    for (char** entry = environ; entry && *entry; ++entry) {
        const QByteArray line(*entry);
        if (line.startsWith("PATH="))
            inheritedPath = line.mid(5);
        else
            entries.push_back(line);
    }
    entries.push_back("PATH=" + childPath(home, inheritedPath));
    return entries;
}

std::vector<char*> pointers(std::vector<QByteArray>& strings)
{
    std::vector<char*> result;
    for (QByteArray& string : strings)
        result.push_back(string.data());
    result.push_back(nullptr);
    return result;
}

bool hasExited(pid_t pid)
{
    // Leaves the child a zombie, so its process group id cannot be reused while it may still be signalled.
    siginfo_t info{};
    return waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

}  // namespace

QString RefineError::errorDescription() const
{
    switch (kind) {
    case Kind::claudeNotFound: return kNotFound;
    case Kind::failed:
    case Kind::platform: return message.isEmpty() ? kFailed : message;
    }
    return kFailed;
}

QStringList candidates(const QString& home)
{
    return {home + QStringLiteral("/.local/bin/claude"), QStringLiteral("/opt/homebrew/bin/claude"),
            QStringLiteral("/usr/local/bin/claude")};
}

std::optional<QString> findTool(const QStringList& candidates)
{
    for (const QString& path : candidates) {
        const QFileInfo info(path);
        if (info.isFile() && info.isExecutable())
            return path;
    }
    return std::nullopt;
}

QStringList arguments()
{
    return {QStringLiteral("-p"), kPrompt, QStringLiteral("--model"), QStringLiteral("haiku")};
}

QByteArray childPath(const QString& home, const QByteArray& inheritedPath)
{
    return QFile::encodeName(home) + "/.local/bin:/opt/homebrew/bin:/usr/local/bin:"
           + (inheritedPath.isEmpty() ? QByteArray("/usr/bin:/bin") : inheritedPath);
}

Outcome run(const QString& executable, const QString& home, const QString& text, const Options& options)
{
    quint64 ticket = 0;
    {
        std::lock_guard guard(runningTools().lock);
        ticket = runningTools().nextTicket++;
    }
    int input[2] = {-1, -1};
    int output[2] = {-1, -1};
    int errors[2] = {-1, -1};
    if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0 || pipe2(errors, O_CLOEXEC) != 0) {
        const int error = errno;
        for (int* pair : {input, output, errors}) {
            closeFd(pair[0]);
            closeFd(pair[1]);
        }
        return {{}, platformError(error)};
    }

    std::vector<QByteArray> argumentBytes{QFile::encodeName(executable)};
    for (const QString& argument : arguments())
        argumentBytes.push_back(argument.toUtf8());
    std::vector<QByteArray> environmentBytes = childEnvironment(home);
    std::vector<char*> argv = pointers(argumentBytes);
    std::vector<char*> envp = pointers(environmentBytes);
    const QByteArray workingDirectory = QFile::encodeName(QDir::tempPath());

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.constData());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A group of its own, so the time-out reaches whatever the tool starts; signals as a fresh program
    // expects them, whatever this program ignores or blocks.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t reset;
    sigemptyset(&reset);
    for (int signal : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGTTIN, SIGTTOU})
        sigaddset(&reset, signal);
    posix_spawnattr_setsigdefault(&attributes, &reset);

    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    closeFd(input[0]);
    closeFd(output[1]);
    closeFd(errors[1]);
    int toChild = input[1];
    int fromChild = output[0];
    int errorsFromChild = errors[0];
    if (spawned != 0) {
        closeFd(toChild);
        closeFd(fromChild);
        closeFd(errorsFromChild);
        return {{}, platformError(spawned)};
    }
    for (int fd : {toChild, fromChild, errorsFromChild})
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    bool stopAsked = false;
    {
        std::lock_guard guard(runningTools().lock);
        runningTools().groups.insert(pid);
        stopAsked = ticket < runningTools().stopBefore;
    }

    SigpipeGuard sigpipeGuard;
    const QByteArray note = text.toUtf8();
    qsizetype written = 0;
    QByteArray out;
    QByteArray err;
    std::optional<int> closeError;
    bool timedOut = false;
    bool overflowed = false;
    const Clock::time_point deadline = Clock::now() + options.timeout;
    std::optional<Clock::time_point> stoppedAt;
    std::optional<Clock::time_point> killedAt;
    const auto stopGroup = [&] {
        if (!stoppedAt) {
            ::kill(-pid, SIGTERM);
            stoppedAt = Clock::now();
        }
    };
    const auto finishInput = [&] {
        if (toChild >= 0 && ::close(toChild) != 0 && errno != EINTR && !closeError)
            closeError = errno;
        toChild = -1;
    };
    if (note.isEmpty())
        finishInput();
    // Stopped while it was starting: it goes as a stopped one does.
    if (stopAsked)
        stopGroup();

    char buffer[kChunk];
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (!stoppedAt && now >= deadline) {
            timedOut = true;
            stopGroup();
        }
        if (stoppedAt && !killedAt && now >= *stoppedAt + options.stopGrace) {
            ::kill(-pid, SIGKILL);
            killedAt = now;
        }
        // Killed and still holding the pipes: something left the group; stop listening to it.
        if (killedAt && now >= *killedAt + options.stopGrace)
            break;
        const bool pipesClosed = fromChild < 0 && errorsFromChild < 0;
        if (pipesClosed && hasExited(pid))
            break;

        Clock::time_point wakeAt = stoppedAt ? (killedAt ? *killedAt : *stoppedAt) + options.stopGrace : deadline;
        if (pipesClosed)
            wakeAt = std::min(wakeAt, now + kExitPoll);
        const auto waitMs = std::chrono::ceil<std::chrono::milliseconds>(std::max(wakeAt - now, Clock::duration{}));

        pollfd fds[3];
        nfds_t count = 0;
        int slotIn = -1, slotOut = -1, slotErr = -1;
        if (toChild >= 0) {
            slotIn = int(count);
            fds[count++] = {toChild, POLLOUT, 0};
        }
        if (fromChild >= 0) {
            slotOut = int(count);
            fds[count++] = {fromChild, POLLIN, 0};
        }
        if (errorsFromChild >= 0) {
            slotErr = int(count);
            fds[count++] = {errorsFromChild, POLLIN, 0};
        }
        const int ready = ::poll(fds, count, int(waitMs.count()));
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;

        if (slotIn >= 0 && fds[slotIn].revents) {
            const ssize_t n = ::write(toChild, note.constData() + written, size_t(note.size() - written));
            if (n > 0)
                written += n;
            // A tool that stops reading early simply does not get the rest.
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == note.size())
                finishInput();
        }
        if (slotOut >= 0 && fds[slotOut].revents) {
            const ssize_t n = ::read(fromChild, buffer, sizeof buffer);
            if (n > 0 && !overflowed) {
                if (out.size() + n > options.outputCap) {
                    overflowed = true;
                    out.clear();
                    stopGroup();
                } else {
                    out.append(buffer, n);
                }
            }
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                closeFd(fromChild);
        }
        if (slotErr >= 0 && fds[slotErr].revents) {
            const ssize_t n = ::read(errorsFromChild, buffer, sizeof buffer);
            if (n > 0 && err.size() < kErrorCap)
                err.append(buffer, std::min<qsizetype>(n, kErrorCap - err.size()));
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                closeFd(errorsFromChild);
        }
    }
    closeFd(toChild);
    closeFd(fromChild);
    closeFd(errorsFromChild);
    // Whatever of a stopped group is still there (a child that ignored the polite stop) goes now, while the
    // leader is unreaped and the group id still ours.
    if (stoppedAt)
        ::kill(-pid, SIGKILL);
    {
        std::lock_guard guard(runningTools().lock);
        runningTools().groups.erase(pid);
    }
    runningTools().changed.notify_all();
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }

    if (timedOut)
        return {{}, failed(kTimedOut)};
    if (overflowed)
        return {{}, failed(kFailed)};
    if (closeError)
        return {{}, platformError(*closeError)};
    if (WIFSIGNALED(status))
        return {{}, failed(kTimedOut)};
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return {QString::fromUtf8(out).trimmed(), std::nullopt};
    return {{}, failed(QString::fromUtf8(err).trimmed())};
}

void stopAll(std::chrono::milliseconds grace)
{
    RunningTools& tools = runningTools();
    std::unique_lock guard(tools.lock);
    tools.stopBefore = tools.nextTicket;
    for (const pid_t group : tools.groups)
        ::kill(-group, SIGTERM);
    if (tools.changed.wait_for(guard, grace, [&] { return tools.groups.empty(); }))
        return;
    for (const pid_t group : tools.groups)
        ::kill(-group, SIGKILL);
}

void refine(const QString& text, const Options& options, QObject* context, std::function<void(Outcome)> done)
{
    // No tool outlives the program.
    static const bool stopsAtQuit = [] {
        if (QCoreApplication* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { stopAll(); });
        return true;
    }();
    Q_UNUSED(stopsAtQuit);
    QPointer<QObject> guard(context);
    std::thread([text, options, guard, done = std::move(done)]() mutable {
        const QString home = options.home.isEmpty() ? QDir::homePath() : options.home;
        const std::optional<QString> tool =
            findTool(options.candidates.isEmpty() ? candidates(home) : options.candidates);
        Outcome outcome = tool ? run(*tool, home, text, options)
                               : Outcome{{}, RefineError{RefineError::Kind::claudeNotFound, {}}};
        // The answer goes to the main thread's queue; the waiting ends here, never on the main thread.
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app,
                [guard, done = std::move(done), outcome = std::move(outcome)] {
                    if (guard)
                        done(outcome);
                },
                Qt::QueuedConnection);
    }).detach();
}

}  // namespace kovra::NoteRefiner
