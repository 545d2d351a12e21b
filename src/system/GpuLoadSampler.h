#pragma once

#include "system/GpuLoad.h"

#include <QObject>
#include <QThread>

#include <memory>
#include <optional>

namespace kovra {

// Takes `GpuLoad` samples on a thread of its own, so a slow driver call or a long walk through the
// processes' descriptors never holds up the main thread. Lives on the main thread: request() returns at
// once and the finished sample comes back there.
class GpuLoadSampler : public QObject {
    Q_OBJECT
public:
    explicit GpuLoadSampler(GpuLoadOptions options = GpuLoadOptions(), QObject* parent = nullptr);
    // Lets the sample under way finish and shuts NVML down on the sampling thread.
    ~GpuLoadSampler() override;

    // Starts a sample unless one is still under way (then its answer serves this request too).
    void request();
    // The last finished sample; absent before the first.
    std::optional<double> latest() const { return m_latest; }
    bool isSampling() const { return m_sampling; }

signals:
    // A sample finished; latest() holds it.
    void sampled();

private:
    struct Owner;

    std::shared_ptr<Owner> m_owner;  // how the thread reaches this object while it exists
    std::unique_ptr<QThread> m_thread;
    QObject* m_worker = nullptr;  // lives on m_thread, deleted there
    std::unique_ptr<GpuLoad> m_load;  // used on m_thread only
    std::optional<double> m_latest;
    bool m_sampling = false;
};

}  // namespace kovra
