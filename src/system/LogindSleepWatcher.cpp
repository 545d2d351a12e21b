/*
 * Turns logind's PrepareForSleep signal into woke(). The constructor subscribes on the given bus,
 * the slot passes on only the signal's false value, and cancel(), which the destructor also runs,
 * ends the subscription.
 */
#include "system/LogindSleepWatcher.h"

namespace kovra {

namespace {

const QString service = QStringLiteral("org.freedesktop.login1");
const QString path = QStringLiteral("/org/freedesktop/login1");
const QString interface = QStringLiteral("org.freedesktop.login1.Manager");
const QString signalName = QStringLiteral("PrepareForSleep");

}  // namespace

LogindSleepWatcher::LogindSleepWatcher(QObject* parent)
    : LogindSleepWatcher(QDBusConnection::systemBus(), parent)
{
}

LogindSleepWatcher::LogindSleepWatcher(QDBusConnection bus, QObject* parent)
    : SleepWatcher(parent)
    , m_bus(std::move(bus))
{
    m_watching = m_bus.isConnected()
        && m_bus.connect(service, path, interface, signalName, this, SLOT(prepareForSleep(bool)));
}

LogindSleepWatcher::~LogindSleepWatcher()
{
    cancel();
}

void LogindSleepWatcher::cancel()
{
    // Skipped once the flag is down, so the destructor can follow an explicit cancel().
    if (m_watching)
        m_bus.disconnect(service, path, interface, signalName, this, SLOT(prepareForSleep(bool)));
    m_watching = false;
}

void LogindSleepWatcher::prepareForSleep(bool sleeping)
{
    // logind sends true before the sleep and false after it.
    if (m_watching && !sleeping)
        emit woke();
}

}  // namespace kovra
