/*
 * Runs a separate dbus-daemon and ends it with the object. The constructor reads the address and
 * then the pid from the daemon's output, and returns early without setting them if the start
 * fails.
 */
#include "PrivateBus.h"

#include <QProcess>

#include <csignal>

namespace kovra::test {

PrivateBus::PrivateBus()
{
    QProcess daemon;
    daemon.start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--session"), QStringLiteral("--fork"), QStringLiteral("--print-address=1"),
                  QStringLiteral("--print-pid=1")});
    // The forking parent prints both lines and exits at once.
    if (!daemon.waitForFinished(30000) || daemon.exitCode() != 0)
        return;
    const QList<QByteArray> lines = daemon.readAllStandardOutput().trimmed().split('\n');
    if (lines.size() < 2)
        return;
    m_address = QString::fromUtf8(lines[0].trimmed());
    m_pid = lines[1].trimmed().toLongLong();
}

PrivateBus::~PrivateBus()
{
    // Connections are dropped before the daemon they talk to.
    for (const QString& name : std::as_const(m_connections))
        QDBusConnection::disconnectFromBus(name);
    // A pid of 0 or below would make kill signal more than one process.
    if (m_pid > 0)
        ::kill(pid_t(m_pid), SIGTERM);
}

QDBusConnection PrivateBus::connect(const QString& name)
{
    m_connections << name;
    return QDBusConnection::connectToBus(m_address, name);
}

}  // namespace kovra::test
