#pragma once

#include <QByteArrayView>
#include <QMap>
#include <QString>

#include <chrono>
#include <optional>
#include <utility>

namespace kovra {

// One DRM client's engine counters, as the kernel shows them in the fdinfo of a descriptor that opened a
// card: i915 and most drivers count busy nanoseconds (`drm-engine-<name>`), xe counts GPU cycles against
// a GPU clock (`drm-cycles-<name>` and `drm-total-cycles-<name>`).
struct DrmClient {
    struct Engine {
        quint64 busy = 0;
        std::optional<quint64> totalCycles;  // present: `busy` is in cycles of this clock, else in ns
        quint64 capacity = 1;                // engines of this class that run side by side
        friend bool operator==(const Engine&, const Engine&) = default;
    };
    QString card;    // drm-pdev: the card's PCI address
    quint64 id = 0;  // drm-client-id: one per open of the card, shared by every descriptor duplicated from it
    QMap<QString, Engine> engines;
    friend bool operator==(const DrmClient&, const DrmClient&) = default;
};

// The client an fdinfo text describes; absent when it names no client (not a DRM descriptor). Lines
// that do not parse are skipped, so a garbled one costs only its own counter.
std::optional<DrmClient> parseDrmFdinfo(QByteArrayView text);

// Clients by card and id: descriptors of one client are counted once.
using DrmClientKey = std::pair<QString, quint64>;
using DrmClients = QMap<DrmClientKey, DrmClient>;

// Each card's busy share between two samples `elapsed` apart, 0...1: per engine class the clients' busy
// time over the interval is summed and divided by the interval and the class's capacity; the card's
// share is its busiest class's. Only clients seen in both samples count, and a counter that went back
// (an id used again) counts nothing. Every card with a client that reports an engine in `after` is listed.
QMap<QString, double> drmCardLoads(const DrmClients& before, const DrmClients& after, std::chrono::nanoseconds elapsed);

}  // namespace kovra
