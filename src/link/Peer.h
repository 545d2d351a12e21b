#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>

namespace kovra {

// One connected phone socket, shared (std::shared_ptr) between the connection's thread and whoever takes
// the socket over after a reply. Reads are exact, writes complete. `close()` shuts the socket down once,
// from any thread; the descriptor itself is released when the last owner lets go, so a descriptor number
// can never be reused by another connection while someone still holds this peer.
class Peer {
public:
    using Clock = std::chrono::steady_clock;

    // Takes ownership of a connected stream socket.
    explicit Peer(int fd);
    ~Peer();
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    int fd() const { return fd_; }
    bool isClosed() const { return closed_.load(); }

    // Receive and send time-outs (SO_RCVTIMEO, SO_SNDTIMEO): that long without progress fails a read or a
    // write. False when the socket refused them.
    bool setTimeouts(std::chrono::milliseconds timeout);

    // Exactly `count` bytes, or nothing when the phone closed its side, an error or the receive time-out
    // came first, or `deadline` passed. The buffer grows as bytes arrive, so an announced length costs nothing until the
    // bytes are really there.
    std::optional<QByteArray> read(qsizetype count, std::optional<Clock::time_point> deadline = std::nullopt);
    // Appends exactly `count` bytes to `into`, growing it as they arrive.
    bool readAppend(QByteArray& into, qsizetype count, std::optional<Clock::time_point> deadline = std::nullopt);
    // Exactly `count` bytes into `out` (for callers that reuse a buffer).
    bool readInto(char* out, qsizetype count, std::optional<Clock::time_point> deadline = std::nullopt);

    // Every byte of the parts, in order, with one send loop; false when a send fails or times out.
    bool write(QByteArrayView bytes);
    bool write(QByteArrayView head, QByteArrayView body);

    // Link frames: a 4-byte big-endian length, then the payload.
    bool writeFrame(QByteArrayView payload);
    // The payload of one frame whose length is 1..maxLength; nothing for any other length (the payload is
    // then not read) or a failed read.
    std::optional<QByteArray> readFrame(quint32 maxLength, std::optional<Clock::time_point> deadline = std::nullopt);

    // Shuts the socket down in both directions, once; later reads and writes fail at once.
    void close();

private:
    bool waitReadable(std::optional<Clock::time_point> deadline);

    const int fd_;
    std::atomic<long long> receiveTimeoutMs_{0};  // 0: none
    std::mutex lock_;
    std::atomic<bool> closed_{false};
};

}  // namespace kovra
