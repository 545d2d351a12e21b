#include "system/GpuLoadSampler.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QMutexLocker>

#include <chrono>

namespace kovra {

namespace {

// Longer than any sane driver call; one that hangs must not hang quitting with it.
constexpr int kStopWaitMs = 3000;

}  // namespace

struct GpuLoadSampler::Owner {
    QMutex lock;
    GpuLoadSampler* sampler = nullptr;
};

GpuLoadSampler::GpuLoadSampler(GpuLoadOptions options, QObject* parent)
    : QObject(parent)
    , m_owner(std::make_shared<Owner>())
    , m_thread(std::make_unique<QThread>())
    , m_worker(new QObject)
    , m_load(std::make_unique<GpuLoad>(std::move(options)))
{
    m_owner->sampler = this;
    m_thread->setObjectName(QStringLiteral("gpu load"));
    m_worker->moveToThread(m_thread.get());
    m_thread->start(QThread::LowPriority);
}

GpuLoadSampler::~GpuLoadSampler()
{
    {
        QMutexLocker locked(&m_owner->lock);
        m_owner->sampler = nullptr;
    }
    // Queued behind the sample under way; NVML is shut down from the thread that used it.
    QMetaObject::invokeMethod(m_worker, [worker = m_worker, load = m_load.release()] {
        delete load;
        delete worker;
        QThread::currentThread()->quit();
    }, Qt::QueuedConnection);
    if (!m_thread->wait(QDeadlineTimer(kStopWaitMs)))
        (void)m_thread.release();  // still inside the driver: left to the end of the process
}

void GpuLoadSampler::request()
{
    if (m_sampling)
        return;
    m_sampling = true;
    QMetaObject::invokeMethod(m_worker, [owner = m_owner, load = m_load.get()] {
        const std::optional<double> value = load->sample(std::chrono::steady_clock::now());
        // Posted under the lock: a sampler destroyed after this drops the event with itself.
        QMutexLocker locked(&owner->lock);
        if (GpuLoadSampler* sampler = owner->sampler)
            QMetaObject::invokeMethod(sampler, [sampler, value] {
                sampler->m_latest = value;
                sampler->m_sampling = false;
                emit sampler->sampled();
            }, Qt::QueuedConnection);
    }, Qt::QueuedConnection);
}

}  // namespace kovra
