#pragma once

#include "system/NetworkWatcher.h"

namespace kovra {

// Reachability from Qt's network information backend (NetworkManager on most desktops). Where no backend
// loads, the state is unknown and nothing is reported.
class QtNetworkWatcher : public NetworkWatcher {
    Q_OBJECT
public:
    explicit QtNetworkWatcher(QObject* parent = nullptr);

    std::optional<bool> isOnline() const override;
    QString description() const override;
    void cancel() override;

private:
    bool m_watching = false;
};

}  // namespace kovra
