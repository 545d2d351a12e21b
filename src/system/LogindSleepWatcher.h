#pragma once

#include "system/SleepWatcher.h"

#include <QDBusConnection>

namespace kovra {

// Waking from sleep as logind announces it on the system bus: PrepareForSleep(false).
class LogindSleepWatcher : public SleepWatcher {
    Q_OBJECT
public:
    explicit LogindSleepWatcher(QObject* parent = nullptr);
    explicit LogindSleepWatcher(QDBusConnection bus, QObject* parent = nullptr);
    ~LogindSleepWatcher() override;

    // Whether the signal is being listened for (false without a system bus).
    bool isWatching() const { return m_watching; }
    void cancel() override;

private slots:
    void prepareForSleep(bool sleeping);

private:
    QDBusConnection m_bus;
    bool m_watching = false;
};

}  // namespace kovra
