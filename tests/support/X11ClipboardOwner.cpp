/*
 * Runs a clipboard owner on a thread that alone talks to its X connection. The thread takes
 * CLIPBOARD, then loops: it drains events, answers requests from the configured content, retakes
 * the selection when due, and sleeps in poll() until the X socket, the wake descriptor or a
 * timeout ends the wait. Other threads see only the atomics and, under m_lock, the list of targets
 * asked for. Destruction sets the stop flag, wakes the thread and joins it.
 */
#include "X11ClipboardOwner.h"

#include <xcb/xcb.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

namespace kovra::test {
namespace {

using Clock = std::chrono::steady_clock;

// xcb hands out replies from malloc, so they go back through free and not delete.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// Creates the atom if the server has none by this name. Each call is a round trip; NONE means that
// no reply came.
xcb_atom_t intern(xcb_connection_t* c, const QByteArray& name)
{
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.constData()), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The name in the reply has no terminating zero, hence the explicit length.
QString atomName(xcb_connection_t* c, xcb_atom_t atom)
{
    Reply<xcb_get_atom_name_reply_t> reply(xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr));
    return reply ? QString::fromUtf8(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get()))
                 : QString();
}

// Ends a request by repeating its fields, from which the requestor recognises the answer. A
// property of NONE says that the conversion was refused; otherwise the data must already be in the
// property when this is sent.
void notify(xcb_connection_t* c, const xcb_selection_request_event_t* request, xcb_atom_t property)
{
    xcb_selection_notify_event_t answer{};
    answer.response_type = XCB_SELECTION_NOTIFY;
    answer.time = request->time;
    answer.requestor = request->requestor;
    answer.selection = request->selection;
    answer.target = request->target;
    answer.property = property;
    xcb_send_event(c, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&answer));
}

}  // namespace

X11ClipboardOwner::X11ClipboardOwner(Options options) : m_options(std::move(options))
{
    // Made before the thread, which polls it.
    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_thread = std::thread([this] { run(); });
}

X11ClipboardOwner::~X11ClipboardOwner()
{
    // Set before the write, so that a thread woken by it finds the flag.
    m_stopping = true;
    const uint64_t one = 1;
    if (write(m_wakeFd, &one, sizeof one) < 0) {
        // The thread still sees the flag within its next period.
    }
    // The descriptor may be closed only once the thread no longer polls it.
    m_thread.join();
    close(m_wakeFd);
}

// Goes by the count of successful takes, so a later loss does not undo it; isOwner() tells the
// present state. If the thread could not connect, the count stays 0 and this returns false after
// the full 5 s.
bool X11ClipboardOwner::waitOwning()
{
    const Clock::time_point end = Clock::now() + std::chrono::seconds(5);
    while (m_ownerships == 0 && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return m_ownerships > 0;
}

QStringList X11ClipboardOwner::asked() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_asked;
}

void X11ClipboardOwner::run()
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    // Never mapped: it exists only to be named as the selection's owner.
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t clipboard = intern(c, "CLIPBOARD");
    const xcb_atom_t targets = intern(c, "TARGETS");
    const xcb_atom_t incr = intern(c, "INCR");
    std::map<xcb_atom_t, QByteArray> content;
    // TARGETS lists itself too: content of two types is offered as three atoms.
    QList<xcb_atom_t> offered{targets};
    for (const auto& [type, bytes] : m_options.content) {
        const xcb_atom_t atom = intern(c, type.toUtf8());
        content[atom] = bytes;
        offered << atom;
    }

    // Incremental transfers under way, by requestor and property: the target and how far it got.
    struct Transfer {
        xcb_atom_t target;
        qsizetype sent = 0;
    };
    // A PropertyNotify names just the window and the property, so these two must lead back to the
    // transfer.
    std::map<std::pair<xcb_window_t, xcb_atom_t>, Transfer> transfers;

    const auto take = [&] {
        xcb_set_selection_owner(c, window, clipboard, XCB_CURRENT_TIME);
        // Setting the owner brings no reply, so asking for it is the way to learn whether the take
        // succeeded.
        Reply<xcb_get_selection_owner_reply_t> owner(
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard), nullptr));
        if (owner && owner->owner == window) {
            m_isOwner = true;
            ++m_ownerships;
        }
    };
    take();
    Clock::time_point nextTake = Clock::now() + m_options.retakeEvery;

    while (!m_stopping && !xcb_connection_has_error(c)) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            // The top bit only marks events sent by another client; without the mask those would
            // match no type.
            const uint8_t type = event->response_type & 0x7f;
            if (type == XCB_SELECTION_REQUEST) {
                const auto* request = reinterpret_cast<const xcb_selection_request_event_t*>(event);
                {
                    // Noted before the check below, so that an owner which never answers still
                    // tells what it was asked.
                    std::lock_guard<std::mutex> guard(m_lock);
                    m_asked << atomName(c, request->target);
                }
                if (!m_options.answers) {
                    // The continue skips the free at the end of the loop body.
                    std::free(event);
                    continue;
                }
                // Old clients may give no property; the convention is then to use the target's
                // atom as its name.
                const xcb_atom_t property = request->property == XCB_ATOM_NONE ? request->target : request->property;
                const auto found = content.find(request->target);
                if (request->target == targets) {
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property, XCB_ATOM_ATOM, 32,
                                        uint32_t(offered.size()), offered.constData());
                    notify(c, request, property);
                } else if (found == content.end()) {
                    notify(c, request, XCB_ATOM_NONE);
                } else if (m_options.incrPiece > 0 && found->second.size() > m_options.incrPiece) {
                    // With pieces of 4, content of 10 bytes is announced here and then goes as 4,
                    // 4, 2 and 0 bytes; content of exactly 4 bytes goes whole, by the branch
                    // below.
                    const uint32_t size = m_options.hidesIncrSize ? 0 : uint32_t(found->second.size());
                    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
                    // Selected before the announcement is written, or the requestor's deletion of
                    // it could pass unseen and the transfer would never begin.
                    xcb_change_window_attributes(c, request->requestor, XCB_CW_EVENT_MASK, &events);
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property, incr, 32, 1, &size);
                    transfers[{request->requestor, property}] = Transfer{request->target};
                    notify(c, request, property);
                } else {
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property, request->target, 8,
                                        uint32_t(found->second.size()), found->second.constData());
                    notify(c, request, property);
                    ++m_served;
                }
            } else if (type == XCB_SELECTION_CLEAR) {
                m_isOwner = false;
            } else if (type == XCB_PROPERTY_NOTIFY) {
                // The requestor took the last piece: the next one, and an empty one at the end.
                const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event);
                const auto found = transfers.find({change->window, change->atom});
                // Deleting the announcement asks for the first piece. Our own writes arrive here
                // too, as new values, and must not advance the transfer.
                if (change->state == XCB_PROPERTY_DELETE && found != transfers.end()) {
                    Transfer& transfer = found->second;
                    const QByteArray& bytes = content[transfer.target];
                    // Comes to 0 once all is sent; that empty write is what tells the requestor
                    // the data is complete.
                    const qsizetype piece = std::min<qsizetype>(m_options.incrPiece, bytes.size() - transfer.sent);
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, change->window, change->atom, transfer.target, 8,
                                        uint32_t(piece), bytes.constData() + transfer.sent);
                    transfer.sent += piece;
                    if (piece == 0) {
                        transfers.erase(found);
                        ++m_served;
                    }
                }
            }
            std::free(event);
        }
        xcb_flush(c);
        int timeout = 200;
        if (m_options.retakeEvery.count() > 0) {
            if (Clock::now() >= nextTake) {
                take();
                // Counted from the planned time and not from now, so that delays do not add up.
                nextTake += m_options.retakeEvery;
            }
            // Rounded up and at least 1 ms: 0.4 ms left would otherwise become 0 and make the loop
            // spin, and a time already past would give a negative timeout, which waits without
            // limit.
            timeout = int(std::max<qint64>(
                1, std::chrono::ceil<std::chrono::milliseconds>(nextTake - Clock::now()).count()));
        }
        pollfd fds[] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        poll(fds, 2, timeout);
    }
    xcb_set_selection_owner(c, XCB_WINDOW_NONE, clipboard, XCB_CURRENT_TIME);
    xcb_flush(c);
    xcb_disconnect(c);
}

}  // namespace kovra::test
