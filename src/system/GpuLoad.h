#pragma once

#include "system/DrmClientScanner.h"
#include "system/NvidiaLoad.h"
#include "system/SystemReaders.h"

#include <QSet>
#include <QString>

#include <unistd.h>

#include <chrono>
#include <optional>

namespace kovra {

struct GpuLoadOptions {
    QString root = kSystemRoot;  // the folder that stands for "/"
    QString nvmlLibrary = QStringLiteral("libnvidia-ml.so.1");
    uid_t user = ::getuid();  // whose processes' clients count
};

// The busiest card's load as a fraction 0...1, from each kind of card a machine holds:
// - cards that keep the kernel's gpu_busy_percent (AMD);
// - NVIDIA cards through NVML, opened only while one of them is awake and shut down once they all sleep;
// - every other card (Intel i915 and xe, ...) from its clients' usage statistics in the fdinfo of the
//   user's own processes, measured between two samples.
// A card asleep (runtime_status suspended or suspending) counts as idle and is never woken. Absent while
// no card reports its load. Every sample may block on files and on the driver: `GpuLoadSampler` runs it
// on a thread of its own.
class GpuLoad {
public:
    explicit GpuLoad(const GpuLoadOptions& options = GpuLoadOptions());

    std::optional<double> sample(std::chrono::steady_clock::time_point now);

    bool isNvmlOpen() const { return m_nvidia.isOpen(); }
    const DrmClientScanner& clientScanner() const { return m_scanner; }

private:
    std::optional<double> nvidiaLoad();

    QString m_root;
    NvidiaLoad m_nvidia;
    DrmClientScanner m_scanner;
    std::optional<DrmClients> m_previousClients;
    std::chrono::steady_clock::time_point m_previousTime;
    // Cards whose clients have reported engines once: they count as idle while nothing uses them.
    QSet<QString> m_statisticsCards;
};

}  // namespace kovra
