#pragma once

#include "system/Pasteboard.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

namespace kovra {

// Reads the X clipboard (CLIPBOARD, not the primary selection) on a thread of its own over an X connection
// of its own, so an owner that never answers holds up nothing but this thread. Each new owner is a change
// (XFixes tells); its copy is read by asking for TARGETS first, then for each type the choice names, large
// ones by incremental transfer (INCR). Every request is bounded; a copy whose owner does not answer in time,
// or that a newer copy replaces while it is read, is given up and the newest change read next.
class X11ClipboardReader {
public:
    struct Options {
        QByteArray display;  // empty: the environment's display
        // How long the owner may take to answer a request, and to hand over each piece of a large one.
        std::chrono::milliseconds answerTimeout{2000};
        // How long one type's whole transfer may take.
        std::chrono::milliseconds transferTimeout{10000};
    };
    // Called on the reader's thread with each finished read, success or failure.
    using Sink = std::function<void(PasteboardSnapshot read)>;

    X11ClipboardReader(Options options, Pasteboard::Choice choose, Sink sink);
    // Stops the thread at once, also in the middle of a wait.
    ~X11ClipboardReader();
    X11ClipboardReader(const X11ClipboardReader&) = delete;
    X11ClipboardReader& operator=(const X11ClipboardReader&) = delete;

    // Whether it is connected and told of every change from now on; false until then and after a failure.
    bool isListening() const { return m_isListening; }

private:
    struct Owner {
        xcb_window_t window = XCB_WINDOW_NONE;
        xcb_timestamp_t time = XCB_CURRENT_TIME;
        qint64 change = 0;
    };
    // A fetched property, or why there is none.
    struct Fetched {
        QByteArray bytes;
        xcb_atom_t type = XCB_ATOM_NONE;
        uint8_t format = 0;
        QString failure;  // empty when fetched
        bool isTooLarge = false;
    };
    enum class Wait { event, timeout, stopped, broken };

    void run();
    QString connect();
    void disconnect();
    // The next event, waiting until `deadline` (none: for ever); null when the wait ended otherwise.
    xcb_generic_event_t* nextEvent(std::optional<std::chrono::steady_clock::time_point> deadline, Wait& why);
    // Takes an owner change; true when the event was one.
    bool noteOwnerChange(const xcb_generic_event_t* event);
    // The next event for the read of `owner`'s copy, owner changes taken on the way; null with `failure`
    // set when the wait ran out, reading stopped or a newer copy came. The caller frees the event.
    xcb_generic_event_t* nextEventOfRead(const Owner& owner, std::chrono::steady_clock::time_point deadline,
                                         QString& failure);
    PasteboardSnapshot read(const Owner& owner);
    Fetched fetch(const Owner& owner, xcb_atom_t target);
    Fetched fetchIncrementally(const Owner& owner, xcb_atom_t property, qint64 sizeHint);
    // The property's whole value, deleting it; marks values past kMaxPasteboardTypeBytes too large.
    Fetched takeProperty(xcb_atom_t property);
    QStringList offeredTypes(const QByteArray& targets);
    std::optional<xcb_atom_t> targetFor(const QString& type) const;
    QString atomName(xcb_atom_t atom);
    xcb_atom_t intern(const char* name);
    bool isSuperseded(const Owner& owner) const { return m_newest.change != owner.change; }

    Options m_options;
    Pasteboard::Choice m_choose;
    Sink m_sink;

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_window = XCB_WINDOW_NONE;
    uint8_t m_xfixesEventBase = 0;
    xcb_atom_t m_clipboard = XCB_ATOM_NONE;
    xcb_atom_t m_targets = XCB_ATOM_NONE;
    xcb_atom_t m_incr = XCB_ATOM_NONE;
    // Requests alternate between two properties, so a late answer to a request given up never lands in
    // the one being read.
    xcb_atom_t m_properties[2] = {XCB_ATOM_NONE, XCB_ATOM_NONE};
    quint64 m_requests = 0;
    QHash<xcb_atom_t, QString> m_atomNames;
    // The targets offered by the copy being read, by type name.
    QHash<QString, xcb_atom_t> m_offered;

    Owner m_newest;
    qint64 m_lastRead = 0;

    int m_wakeFd = -1;
    std::atomic_bool m_stopping = false;
    std::atomic_bool m_isListening = false;
    std::thread m_thread;
};

}  // namespace kovra
