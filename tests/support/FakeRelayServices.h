/*
 * Lets a test drive connectivity and wake events by hand and see how they are shut down. Both
 * watchers can append to one shared log, which then shows the order in which their owner let go of
 * them. Cancelling silences their signals for good.
 */
#pragma once

#include "system/NetworkWatcher.h"
#include "system/SleepWatcher.h"

#include <QStringList>

#include <functional>
#include <memory>

// Stand-ins for the network and sleep watchers a relay client uses: whether the machine is online and
// when it wakes cannot be changed from a test on the real services.
namespace kovra::test {

class FakeNetworkWatcher : public NetworkWatcher {
public:
    explicit FakeNetworkWatcher(std::shared_ptr<QStringList> log = {}) : m_log(std::move(log)) { }

    std::optional<bool> isOnline() const override { return m_online; }
    QString description() const override { return m_description; }
    // The flag is set before the callback runs, so the callback already sees the watcher as
    // cancelled, and whatever it logs comes ahead of this entry.
    void cancel() override
    {
        m_cancelled = true;
        if (onCancel)
            onCancel();
        if (m_log)
            *m_log << QStringLiteral("path cancelled");
    }

    // The state changes even after cancel(); only the signal stops. Setting the same value again
    // still emits.
    void set(std::optional<bool> online, const QString& description = {})
    {
        m_online = online;
        m_description = description;
        if (!m_cancelled)
            emit changed();
    }
    bool isCancelled() const { return m_cancelled; }
    std::function<void()> onCancel;

private:
    std::shared_ptr<QStringList> m_log;
    std::optional<bool> m_online;
    QString m_description;
    bool m_cancelled = false;
};

class FakeSleepWatcher : public SleepWatcher {
public:
    explicit FakeSleepWatcher(std::shared_ptr<QStringList> log = {}) : m_log(std::move(log)) { }
    // Logs destruction apart from cancel(), so a test can tell the two.
    ~FakeSleepWatcher() override
    {
        if (m_log)
            *m_log << QStringLiteral("wake released");
    }

    // Calling it again runs the callback and logs again.
    void cancel() override
    {
        m_cancelled = true;
        if (onCancel)
            onCancel();
        if (m_log)
            *m_log << QStringLiteral("wake removed");
    }
    void wake()
    {
        if (!m_cancelled)
            emit woke();
    }
    std::function<void()> onCancel;

private:
    std::shared_ptr<QStringList> m_log;
    bool m_cancelled = false;
};

}  // namespace kovra::test
