#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace kovra {

// Whether the machine is on a network, and a word for the network in use. Main thread only.
class NetworkWatcher : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~NetworkWatcher() override = default;

    // Nothing when the system cannot tell.
    virtual std::optional<bool> isOnline() const = 0;
    // "Ethernet", "WiFi", … or empty.
    virtual QString description() const = 0;
    // Stops watching; `changed` is never emitted again.
    virtual void cancel() = 0;

signals:
    void changed();
};

}  // namespace kovra
