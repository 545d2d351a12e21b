#pragma once

#include <QObject>

namespace kovra {

// Tells when the machine woke from sleep. Main thread only.
class SleepWatcher : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~SleepWatcher() override = default;

    // Stops watching; `woke` is never emitted again.
    virtual void cancel() = 0;

signals:
    void woke();
};

}  // namespace kovra
