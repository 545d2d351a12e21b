#pragma once

#include <QDBusConnection>
#include <QString>

#include <memory>

class QLockFile;

namespace kovra {

// Keeps a second kovra-monitor of the same user and display from stacking a second notch and finding the
// phone link's port taken. The first instance owns a name on the session bus; where there is no session
// bus, a lock file in the runtime folder stands in. Keep the object for the life of the process.
class InstanceLock {
public:
    static inline const QString busName = QStringLiteral("org.quorvel.KovraMonitor");

    // `lockFile`: used only when `bus` is not connected.
    InstanceLock(QDBusConnection bus, QString lockFile, QString name = busName);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // True when no other instance holds the name (or the lock file); it is then this process's.
    bool acquire();

    // The lock file for `display` under $XDG_RUNTIME_DIR (or Qt's per-user fallback).
    static QString defaultLockFile(const QString& display);

private:
    QDBusConnection m_bus;
    QString m_lockPath;
    QString m_name;
    std::unique_ptr<QLockFile> m_lockFile;
};

}  // namespace kovra
