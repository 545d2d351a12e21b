#pragma once

#include <QDBusConnection>
#include <QString>
#include <QStringList>

namespace kovra::test {

// A session bus of the test's own (a dbus-daemon started for it and stopped with it), so players that
// come and go in one test are never seen by another test running beside it.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool isRunning() const { return !m_address.isEmpty(); }
    QString address() const { return m_address; }
    // A new connection to the bus under `name` (unique per test).
    QDBusConnection connect(const QString& name);

private:
    QString m_address;
    qint64 m_pid = 0;
    QStringList m_connections;
};

}  // namespace kovra::test
