#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace kovra::test {

// One TCP connection to the Mac, as the phone opens it for each request.
class PhoneSocket {
public:
    using Timeout = std::chrono::milliseconds;

    static std::shared_ptr<PhoneSocket> connectTo(const QString& host, quint16 port, Timeout timeout = Timeout(5000));
    // The same from a chosen local address (any of 127.0.0.0/8 on loopback), as a different host would.
    static std::shared_ptr<PhoneSocket> connectFrom(const QString& local, const QString& host, quint16 port,
                                                    Timeout timeout = Timeout(5000));
    ~PhoneSocket();
    PhoneSocket(const PhoneSocket&) = delete;
    PhoneSocket& operator=(const PhoneSocket&) = delete;

    int fd() const { return fd_; }

    bool sendAll(const QByteArray& bytes);
    bool sendAll(const char* bytes, qsizetype count);
    // A link frame: 4-byte big-endian length, then the payload.
    bool sendFrame(const QByteArray& payload);
    // Exactly `count` bytes, or nothing on close, error or time-out.
    std::optional<QByteArray> receive(qsizetype count, Timeout timeout = Timeout(10000));
    // The same into the caller's buffer; `timeout` bounds each wait for more bytes.
    bool receiveInto(char* out, qsizetype count, Timeout timeout = Timeout(10000));
    std::optional<QByteArray> receiveFrame(Timeout timeout = Timeout(10000));
    // True when the Mac closed the connection (end of stream or reset) within the time-out.
    bool closedByMac(Timeout timeout = Timeout(10000));
    // Half-closes: the Mac sees the end of what the phone sends, and can still answer.
    void shutdownWrite();
    void close();

private:
    explicit PhoneSocket(int fd) : fd_(fd) { }
    int fd_ = -1;
};

}  // namespace kovra::test
