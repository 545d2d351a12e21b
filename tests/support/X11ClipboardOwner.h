#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace kovra::test {

// Another X client that owns the clipboard over an xcb connection of its own, on a thread of its own, for
// what a Qt owner will not do: never answer (a hung program), take the clipboard again and again, hand
// large data over in small incremental (INCR) pieces, and tell which targets it was asked for. Usable
// from tests and benchmarks alike; needs only $DISPLAY.
class X11ClipboardOwner {
public:
    struct Options {
        // Each type (an atom name such as "text/plain" or "image/png") with its bytes; TARGETS lists them.
        QList<QPair<QString, QByteArray>> content;
        // False: every request goes unanswered, as a program that hangs while it owns the clipboard.
        bool answers = true;
        // Above 0: data longer than this goes by INCR, in pieces of this many bytes.
        int incrPiece = 0;
        // An INCR transfer announces 0 bytes instead of its size, as a careless or hostile owner may.
        bool hidesIncrSize = false;
        // Above 0: the clipboard is taken again at this period, each time a new change for its readers.
        std::chrono::milliseconds retakeEvery{0};
    };

    explicit X11ClipboardOwner(Options options);
    // Gives the clipboard up and closes its connection.
    ~X11ClipboardOwner();
    X11ClipboardOwner(const X11ClipboardOwner&) = delete;
    X11ClipboardOwner& operator=(const X11ClipboardOwner&) = delete;

    // Waits (up to 5 s) until it owns the clipboard; whether it does.
    bool waitOwning();
    // How often it took the clipboard so far.
    int ownerships() const { return m_ownerships; }
    // Whether it holds the clipboard now (no other client took it since).
    bool isOwner() const { return m_isOwner; }
    // The targets readers asked for, by name, in order.
    QStringList asked() const;
    // The data requests it finished serving (TARGETS not counted).
    int served() const { return m_served; }

private:
    void run();

    Options m_options;
    std::atomic_int m_ownerships = 0;
    std::atomic_bool m_isOwner = false;
    std::atomic_int m_served = 0;
    std::atomic_bool m_stopping = false;
    mutable std::mutex m_lock;
    QStringList m_asked;
    int m_wakeFd = -1;
    std::thread m_thread;
};

}  // namespace kovra::test
