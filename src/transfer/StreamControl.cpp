/*
 * Carries stop requests to running streams and queues their calls back to the thread that owns the
 * registry. The registry keeps only weak pointers, so a control lives as long as a stream or a
 * queued call holds it, and leaves the list once it has ended or expired. The stop flag is atomic,
 * so a stream can poll it without waiting, while the reason, context and peer change only under
 * the control's lock.
 */
#include "transfer/StreamControl.h"

#include <QMetaObject>

#include <utility>

namespace kovra {

StreamControl::StreamControl(QObject* context, QString transfer, bool sending)
    : transfer_(std::move(transfer))
    , sending_(sending)
    , context_(context)
{
}

void StreamControl::stop(const QString& reason)
{
    // The peer is taken as a strong pointer under the lock but closed after it is released. The
    // mutex is not recursive, so a close that led back into reason() or post() on this thread
    // would otherwise deadlock.
    std::shared_ptr<Peer> peer;
    {
        std::lock_guard guard(lock_);
        if (stopped_.load(std::memory_order_relaxed))
            return;
        reason_ = reason;
        // Set in the same locked section as the reason, so whoever sees isStopped() and then calls
        // reason() gets the reason that was kept.
        stopped_.store(true, std::memory_order_release);
        peer = peer_.lock();
    }
    if (peer)
        peer->close();
}

QString StreamControl::reason() const
{
    std::lock_guard guard(lock_);
    return reason_;
}

void StreamControl::post(std::function<void()> call)
{
    std::lock_guard guard(lock_);
    // Under the lock: the registry detaches under it too before it goes, so the context is alive here.
    if (context_)
        QMetaObject::invokeMethod(context_, std::move(call), Qt::QueuedConnection);
}

void StreamControl::attach(const std::shared_ptr<Peer>& peer)
{
    // A stop can come before the connection is attached and then finds no peer to close. Both
    // sides use the lock, so whichever comes second sees the other's change and does the closing.
    bool stopped = false;
    {
        std::lock_guard guard(lock_);
        peer_ = peer;
        stopped = stopped_.load(std::memory_order_relaxed);
    }
    if (stopped && peer)
        peer->close();
}

void StreamControl::detach()
{
    std::lock_guard guard(lock_);
    context_ = nullptr;
}

// StreamRegistry

StreamRegistry::StreamRegistry(QObject* parent)
    : QObject(parent)
{
}

StreamRegistry::~StreamRegistry()
{
    // Streams still running learn nothing more of the main thread; calls already queued go with this object.
    for (const std::weak_ptr<StreamControl>& weak : std::as_const(m_controls)) {
        if (const std::shared_ptr<StreamControl> control = weak.lock()) {
            // Detached first, so whatever the stream posts in answer to the stop is dropped.
            control->detach();
            control->stop(QString());
        }
    }
}

std::shared_ptr<StreamControl> StreamRegistry::open(const QString& transfer, bool sending)
{
    prune();
    auto control = std::make_shared<StreamControl>(this, transfer, sending);
    m_controls.append(control);
    return control;
}

void StreamRegistry::stop(const QString& transfer, const QString& reason, bool onlySending)
{
    for (const std::weak_ptr<StreamControl>& weak : std::as_const(m_controls)) {
        const std::shared_ptr<StreamControl> control = weak.lock();
        if (control && control->transfer() == transfer && (!onlySending || control->isSending()))
            control->stop(reason);
    }
    prune();
}

void StreamRegistry::stopAll(const QString& reason)
{
    for (const std::weak_ptr<StreamControl>& weak : std::as_const(m_controls)) {
        if (const std::shared_ptr<StreamControl> control = weak.lock())
            control->stop(reason);
    }
    prune();
}

// A stream that was stopped but has not yet called end() still counts, so a new upload of the same
// transfer is refused until the old one has finished.
bool StreamRegistry::isStreaming(const QString& transfer) const
{
    for (const std::weak_ptr<StreamControl>& weak : m_controls) {
        const std::shared_ptr<StreamControl> control = weak.lock();
        if (control && !control->hasEnded() && control->transfer() == transfer)
            return true;
    }
    return false;
}

int StreamRegistry::running() const
{
    int count = 0;
    for (const std::weak_ptr<StreamControl>& weak : m_controls) {
        const std::shared_ptr<StreamControl> control = weak.lock();
        count += control && !control->hasEnded() ? 1 : 0;
    }
    return count;
}

void StreamRegistry::prune()
{
    m_controls.removeIf([](const std::weak_ptr<StreamControl>& weak) {
        const std::shared_ptr<StreamControl> control = weak.lock();
        return !control || control->hasEnded();
    });
}

}  // namespace kovra
