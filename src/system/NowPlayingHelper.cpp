/*
 * Runs a helper process on a thread of its own and keeps the last snapshot read from its output.
 * Calls from outside are queued to the runner on that thread, which starts the child, writes
 * commands to it and restarts it when it ends. Parsed lines come back through a snapshot guarded
 * by a mutex, followed by a change signal. Stopping is final: it deletes the runner, after which
 * starting and sending do nothing.
 */
#include "system/NowPlayingHelper.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <csignal>
#include <memory>

namespace kovra {

namespace {
constexpr const char* kFolderVariable = "KOVRA_HELPER_DIR";
}  // namespace

// Owns the child, its line buffer and the restart count; lives on the helper's thread only, so the
// process and its input pipe are never replaced under a reader on another thread.
class NowPlayingHelper::Runner : public QObject {
public:
    explicit Runner(NowPlayingHelper& owner) : m_owner(owner) {}

    ~Runner() override
    {
        if (m_process) {
            // Cut off first, so that the kill is not taken for a crash and does not schedule a
            // restart.
            m_process->disconnect(this);
            m_process->kill();
            m_process->waitForFinished(3000);
        }
    }

    bool launch()
    {
        auto* process = new QProcess(this);
        process->setProgram(m_owner.m_interpreter);
        process->setArguments({m_owner.scriptPath(), m_owner.libraryPath()});
        process->setStandardErrorFile(QProcess::nullDevice());
        // Each process gets its own buffer, so half a line left by a dead child is never joined to
        // the first line of the next.
        auto buffer = std::make_shared<HelperLineBuffer>();
        connect(process, &QProcess::readyReadStandardOutput, this, [this, process, buffer] {
            for (const QByteArray& line : buffer->append(process->readAllStandardOutput()))
                handle(line);
        });
        connect(process, &QProcess::finished, this, [this, process] { ended(process); });
        process->start(QIODevice::ReadWrite);
        // Blocks the helper thread for up to ten seconds; commands and a stop queued meanwhile
        // wait their turn.
        if (!process->waitForStarted(10000)) {
            process->disconnect(this);
            process->deleteLater();
            return false;
        }
        if (m_process)
            m_process->deleteLater();
        m_process = process;
        ++m_owner.m_launches;
        return true;
    }

    void write(const QByteArray& word)
    {
        // The ended helper's pipe takes nothing; the command is dropped.
        if (m_process && m_process->state() == QProcess::Running)
            m_process->write(word + '\n');
    }

private:
    void handle(const QByteArray& line)
    {
        std::optional<HelperSnapshot> snapshot = readHelperLine(line);
        if (!snapshot)
            return;
        // Stored before the signal, so a listener that asks for the snapshot finds this one.
        m_owner.replaceSnapshot(std::move(*snapshot));
        emit m_owner.didChange();
    }

    void ended(QProcess* process)
    {
        // A process that has been replaced must neither clear the current snapshot nor use up a
        // restart.
        if (process != m_process)
            return;
        m_owner.replaceSnapshot({});
        // The count is not reset after a successful launch, so the limit covers the runner's whole
        // life.
        if (m_restarts >= kMaxRestarts) {
            m_owner.m_isDown = true;
            return;
        }
        ++m_restarts;
        QTimer::singleShot(kRestartDelay, this, [this] {
            // A restart that cannot launch ends the chain.
            if (!launch())
                m_owner.m_isDown = true;
        });
    }

    NowPlayingHelper& m_owner;
    QProcess* m_process = nullptr;
    int m_restarts = 0;
};

bool NowPlayingHelper::isOffered()
{
    return qEnvironmentVariableIsSet(kFolderVariable);
}

QString NowPlayingHelper::folderFromEnvironment()
{
    return qEnvironmentVariable(kFolderVariable);
}

NowPlayingHelper::NowPlayingHelper(QString folder, QObject* parent, QString interpreter)
    : QObject(parent), m_folder(std::move(folder)), m_interpreter(std::move(interpreter)), m_runner(new Runner(*this))
{
    // A command written as the child dies must cost an error return, never the program.
    std::signal(SIGPIPE, SIG_IGN);
    m_runner->moveToThread(&m_thread);
    m_thread.setObjectName(QStringLiteral("now-playing helper"));
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &NowPlayingHelper::stop);
}

NowPlayingHelper::~NowPlayingHelper()
{
    stop();
}

void NowPlayingHelper::stop()
{
    if (!m_runner)
        return;
    Runner* runner = m_runner;
    m_runner = nullptr;
    if (m_thread.isRunning()) {
        // The runner's process and timers belong to the helper thread, so it is deleted there,
        // after the calls already queued. Blocking until then means this must not be called from
        // the helper thread itself, which would deadlock.
        QMetaObject::invokeMethod(runner, [runner] { delete runner; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    } else {
        delete runner;
    }
}

bool NowPlayingHelper::start(std::function<void(bool started)> launched)
{
    // On false nothing is queued and the callback is never called; true only means that a launch
    // was queued.
    if (!m_runner || !QFileInfo::exists(scriptPath()) || !QFileInfo::exists(libraryPath())
        || !QFileInfo(m_interpreter).isExecutable())
        return false;
    if (!m_thread.isRunning())
        m_thread.start();
    Runner* runner = m_runner;
    QMetaObject::invokeMethod(runner, [this, runner, launched = std::move(launched)] {
        const bool started = runner->launch();
        if (!started)
            m_isDown = true;
        // The result returns to this object's thread, and is dropped if the object is gone by
        // then.
        if (launched)
            QMetaObject::invokeMethod(this, [launched, started] { launched(started); }, Qt::QueuedConnection);
    }, Qt::QueuedConnection);
    return true;
}

HelperSnapshot NowPlayingHelper::snapshot() const
{
    QMutexLocker locked(&m_lock);
    return m_latest;
}

void NowPlayingHelper::replaceSnapshot(HelperSnapshot snapshot)
{
    QMutexLocker locked(&m_lock);
    m_latest = std::move(snapshot);
}

void NowPlayingHelper::send(MediaRemote::Command command)
{
    if (!m_runner || !m_thread.isRunning())
        return;
    Runner* runner = m_runner;
    const QByteArray word = MediaRemote::helperWord(command);
    QMetaObject::invokeMethod(runner, [runner, word] { runner->write(word); }, Qt::QueuedConnection);
}

}  // namespace kovra
