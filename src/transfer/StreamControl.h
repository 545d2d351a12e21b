#pragma once

#include "link/Peer.h"

#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace kovra {

// What one running bulk stream shares with the main thread: a stop request that the stream looks at before
// every chunk (so no chunk ever waits for the main thread), and the queue back to the main thread for its
// progress and its end. Made by a StreamRegistry.
class StreamControl {
public:
    StreamControl(QObject* context, QString transfer, bool sending);
    StreamControl(const StreamControl&) = delete;
    StreamControl& operator=(const StreamControl&) = delete;

    const QString& transfer() const { return transfer_; }
    bool isSending() const { return sending_; }

    // Any thread. The stream stops before its next chunk; the first reason given is the one kept. A sending
    // stream's connection is closed at once, so a write held up by a slow phone ends too.
    void stop(const QString& reason);
    bool isStopped() const { return stopped_.load(std::memory_order_acquire); }
    QString reason() const;

    // Queues `call` on the main thread; once the registry is gone the call is dropped.
    void post(std::function<void()> call);

    // The connection of a sending stream, closed by stop().
    void attach(const std::shared_ptr<Peer>& peer);

    // The stream is over (set by whoever ends it); it no longer counts as running.
    void end() { ended_.store(true, std::memory_order_release); }
    bool hasEnded() const { return ended_.load(std::memory_order_acquire); }

    // No more calls reach the main thread (the registry is going away).
    void detach();

private:
    const QString transfer_;
    const bool sending_;
    std::atomic<bool> stopped_{false};
    std::atomic<bool> ended_{false};
    mutable std::mutex lock_;  // guards everything below
    QString reason_;
    QObject* context_;
    std::weak_ptr<Peer> peer_;
};

// The running streams of the phone link, by transfer id, and the main-thread context their calls are
// queued to. Lives on the main thread; destroying it drops every call still queued or yet to come.
class StreamRegistry : public QObject {
    Q_OBJECT
public:
    explicit StreamRegistry(QObject* parent = nullptr);
    ~StreamRegistry() override;

    std::shared_ptr<StreamControl> open(const QString& transfer, bool sending);

    // Stops every running stream of `transfer` (only those sending to the phone when `onlySending`).
    void stop(const QString& transfer, const QString& reason, bool onlySending = false);
    void stopAll(const QString& reason);

    bool isStreaming(const QString& transfer) const;
    int running() const;

private:
    void prune();

    QList<std::weak_ptr<StreamControl>> m_controls;
};

}  // namespace kovra
