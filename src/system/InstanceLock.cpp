#include "system/InstanceLock.h"

#include <QDBusConnectionInterface>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>

namespace kovra {

InstanceLock::InstanceLock(QDBusConnection bus, QString lockFile, QString name)
    : m_bus(std::move(bus))
    , m_lockPath(std::move(lockFile))
    , m_name(std::move(name))
{
}

InstanceLock::~InstanceLock() = default;

bool InstanceLock::acquire()
{
    if (m_bus.isConnected() && m_bus.interface()) {
        const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = m_bus.interface()->registerService(
            m_name, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
        if (reply.isValid())
            return reply.value() == QDBusConnectionInterface::ServiceRegistered;
        // A bus that refuses the call says nothing about other instances: the lock file decides.
    }
    QDir().mkpath(QFileInfo(m_lockPath).absolutePath());
    auto lock = std::make_unique<QLockFile>(m_lockPath);
    // The lock of an instance that died is stale: QLockFile takes it over.
    if (!lock->tryLock(0))
        return false;
    m_lockFile = std::move(lock);
    return true;
}

QString InstanceLock::defaultLockFile(const QString& display)
{
    QString name = display.isEmpty() ? QStringLiteral("default") : display;
    // ":0.0" and "host:1" become safe file names.
    for (QChar& c : name)
        if (!c.isLetterOrNumber() && c != QLatin1Char('.') && c != QLatin1Char('-'))
            c = QLatin1Char('_');
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return QDir(runtime).filePath(QStringLiteral("kovra-monitor-%1.lock").arg(name));
}

}  // namespace kovra
