/*
 * Watches the X11 CLIPBOARD selection on a thread of its own and hands snapshots of it to a sink.
 * Events from the server come through nextEvent, and noteOwnerChange turns those about the
 * selection into m_newest, whose change number run compares with m_lastRead to see whether a read
 * is due. A read asks for the owner's list of targets, then fetches one type at a time as the
 * choice names them. Both callbacks run on the reader's thread. The atoms, window and event base
 * set by connect must exist before any read, and the destructor ends the thread through a flag and
 * an eventfd.
 */
#include "system/X11ClipboardReader.h"

#include "system/X11Connection.h"

#include <xcb/xfixes.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace kovra {
namespace {

using Clock = std::chrono::steady_clock;

// xcb hands out replies and events from malloc, so they must go back through free, not delete.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
// A null Reply means the request failed or the connection broke, so each one is tested before use.
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// Enough for any real list of targets; a longer one is refused as a whole.
constexpr qint64 kMaxTargetBytes = 4096 * 4;

// Names under which owners offer plain text, best first; the first three are UTF-8, STRING is Latin-1.
const char* const kTextTargets[] = {"UTF8_STRING", "text/plain;charset=utf-8", "text/plain", "STRING"};
// Targets about the selection itself rather than its content.
const char* const kHousekeepingTargets[] = {"TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS", "DELETE",
                                            "TEXT",    "COMPOUND_TEXT"};

}  // namespace

X11ClipboardReader::X11ClipboardReader(Options options, Pasteboard::Choice choose, Sink sink)
    : m_options(std::move(options)), m_choose(std::move(choose)), m_sink(std::move(sink))
{
    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Started last, because run uses the options, both callbacks and the wake-up descriptor at
    // once. A failed eventfd leaves -1, which run reports through the sink.
    m_thread = std::thread([this] { run(); });
}

// Blocks until the thread ends, including any choice or sink call in progress. It must therefore
// not run from inside one of those callbacks, where the thread would join itself.
X11ClipboardReader::~X11ClipboardReader()
{
    // Set before the write, so that the thread woken by it already finds the flag.
    m_stopping = true;
    const uint64_t one = 1;
    if (m_wakeFd >= 0 && write(m_wakeFd, &one, sizeof one) < 0) {
        // The flag alone stops the thread at its next wake-up.
    }
    if (m_thread.joinable())
        m_thread.join();
    // Closed only after the join, since the thread polls this descriptor until it ends.
    if (m_wakeFd >= 0)
        close(m_wakeFd);
}

void X11ClipboardReader::run()
{
    // Without the wake-up descriptor no connection is tried: a wait without a deadline could not
    // be interrupted by the destructor.
    const QString failure = m_wakeFd < 0 ? QStringLiteral("cannot make the reader's wake-up") : connect();
    if (!failure.isEmpty()) {
        PasteboardSnapshot broken;
        broken.failure = failure;
        m_sink(std::move(broken));
        disconnect();
        return;
    }
    m_isListening = true;
    while (!m_stopping) {
        // Checked before waiting, because a read may itself have taken the event of a newer copy
        // off the queue. Waiting first would leave that copy unread until some other event came.
        if (m_newest.change != m_lastRead) {
            // A copy, since noteOwnerChange may overwrite m_newest while the read waits for its
            // answers. Marking it as read beforehand lets such a newer change differ from
            // m_lastRead and bring the loop round again.
            const Owner owner = m_newest;
            m_lastRead = owner.change;
            PasteboardSnapshot snapshot = read(owner);
            if (m_stopping)
                break;
            m_sink(std::move(snapshot));
            continue;
        }
        Wait why = Wait::event;
        xcb_generic_event_t* event = nextEvent(std::nullopt, why);
        if (why == Wait::broken) {
            m_isListening = false;
            PasteboardSnapshot broken;
            broken.failure = QStringLiteral("the X server closed the connection");
            m_sink(std::move(broken));
            break;
        }
        // No event and no broken connection means the reader is stopping, so the loop condition
        // ends it.
        if (!event)
            continue;
        noteOwnerChange(event);
        std::free(event);
    }
    disconnect();
}

// Returns an empty string on success, else the reason. A failure part-way cleans up nothing here;
// run calls disconnect in either case.
QString X11ClipboardReader::connect()
{
    X11Connection x = connectToX11Screen(m_options.display);
    // Stored before the failure is looked at, so that disconnect can release whatever came back.
    m_connection = x.connection;
    if (!x.failure.isEmpty())
        return x.failure;
    xcb_connection_t* c = m_connection;

    m_clipboard = intern("CLIPBOARD");
    m_targets = intern("TARGETS");
    m_incr = intern("INCR");
    m_properties[0] = intern("_KOVRA_CLIPBOARD_READ");
    m_properties[1] = intern("_KOVRA_CLIPBOARD_READ2");
    for (xcb_atom_t atom : {m_clipboard, m_targets, m_incr, m_properties[0], m_properties[1]})
        if (atom == XCB_ATOM_NONE)
            return QStringLiteral("the X server gives no atoms");

    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (!xfixes || !xfixes->present)
        return QStringLiteral("the X server lacks the XFixes extension");
    // The server only sends XFixes events to clients that announced the version they speak.
    Reply<xcb_xfixes_query_version_reply_t> version(
        xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
    if (!version || version->major_version < 1)
        return QStringLiteral("the X server's XFixes is too old");
    // The server assigns extension event numbers when it runs, so noteOwnerChange adds this base
    // to the XFixes offset.
    m_xfixesEventBase = xfixes->first_event;

    // Answers arrive as properties of this window; never mapped, never an owner.
    m_window = xcb_generate_id(c);
    // fetchIncrementally depends on these property events to learn of each piece. The
    // SelectionNotify that fetch waits for needs no mask.
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, m_window, x.screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    xcb_xfixes_select_selection_input(c, m_window, m_clipboard,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
                                          | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
                                          | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    xcb_flush(c);
    if (xcb_connection_has_error(c))
        return QStringLiteral("the X server closed the connection");
    return {};
}

void X11ClipboardReader::disconnect()
{
    if (m_connection)
        xcb_disconnect(m_connection);
    m_connection = nullptr;
}

// The 0 asks the server to create a missing atom, so XCB_ATOM_NONE comes back only when the
// request fails. Each call waits for one round trip.
xcb_atom_t X11ClipboardReader::intern(const char* name)
{
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The caller frees the event returned. On null, `why` tells a passed deadline, a broken connection
// and a stop apart; without a deadline the wait has no time limit.
xcb_generic_event_t* X11ClipboardReader::nextEvent(std::optional<Clock::time_point> deadline, Wait& why)
{
    while (!m_stopping) {
        // The queue comes before the socket: xcb may have read events into memory while waiting
        // for a reply, and poll would not report those.
        if (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
            why = Wait::event;
            return event;
        }
        if (xcb_connection_has_error(m_connection)) {
            why = Wait::broken;
            return nullptr;
        }
        int timeout = -1;
        if (deadline) {
            // Rounded up so that a wait does not end early: 0.3 ms left becomes 1, where rounding
            // down would give 0 and count as a timeout.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            if (left <= 0) {
                why = Wait::timeout;
                return nullptr;
            }
            timeout = int(left);
        }
        pollfd fds[] = {{xcb_get_file_descriptor(m_connection), POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        // The result is not needed. Whatever ended the wait, even a signal, the loop looks again
        // at the flag, the queue, the connection and the time.
        poll(fds, 2, timeout);
    }
    why = Wait::stopped;
    return nullptr;
}

// True means the event was an XFixes selection event, even one about another selection, and needs
// no further handling. The caller still owns the event.
bool X11ClipboardReader::noteOwnerChange(const xcb_generic_event_t* event)
{
    if ((event->response_type & 0x7f) != uint8_t(m_xfixesEventBase + XCB_XFIXES_SELECTION_NOTIFY))
        return false;
    const auto* notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
    if (notify->selection != m_clipboard)
        return true;
    // An owner that went away leaves an empty clipboard: a change too, with nothing to read.
    const bool isGone = notify->subtype != XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER;
    m_newest.window = isGone ? xcb_window_t(XCB_WINDOW_NONE) : notify->owner;
    m_newest.time = notify->selection_timestamp;
    // Counted per event, not per window, so an owner that takes the selection again for a second
    // copy also makes a new change.
    ++m_newest.change;
    return true;
}

PasteboardSnapshot X11ClipboardReader::read(const Owner& owner)
{
    PasteboardSnapshot snapshot;
    snapshot.changeCount = owner.change;
    // An empty clipboard is a valid result: the snapshot has its change number, no types and no
    // failure.
    if (owner.window == XCB_WINDOW_NONE)
        return snapshot;

    const Fetched targets = fetch(owner, m_targets);
    if (!targets.failure.isEmpty()) {
        snapshot.failure = targets.failure;
        return snapshot;
    }
    // The answer must be a list of 32-bit atoms. The limit of 16384 bytes is 4096 atoms of 4 bytes
    // each.
    if (targets.type != XCB_ATOM_ATOM || targets.format != 32 || targets.bytes.size() > kMaxTargetBytes) {
        snapshot.failure = QStringLiteral("the owner gave no list of types");
        return snapshot;
    }
    snapshot.types = offeredTypes(targets.bytes);

    // The choice sees the types before anything is fetched: a copy it passes over is never read.
    while (std::optional<QString> type = m_choose(snapshot)) {
        // A choice that names the same type again ends the read; without this the loop could ask
        // forever.
        if (snapshot.wasAsked(*type))
            break;
        const std::optional<xcb_atom_t> target = targetFor(*type);
        if (!target) {
            // A type that is not on offer is recorded with no bytes, and the choice is asked
            // again.
            snapshot.fetched.append({*type, QByteArray()});
            continue;
        }
        Fetched data = fetch(owner, *target);
        // A refused or too large type is no reason to give up the copy: it is recorded below with
        // empty bytes and the choice goes on.
        if (!data.failure.isEmpty() && !data.isTooLarge) {
            // The owner stopped answering, or another copy came: nothing of this copy is kept.
            snapshot.fetched.clear();
            snapshot.failure = data.failure;
            return snapshot;
        }
        // STRING is Latin-1 while the other text targets are UTF-8, so it is converted: the single
        // byte E9 becomes C3 A9.
        if (*type == PasteboardType::plainText && atomName(*target) == QLatin1String("STRING"))
            data.bytes = QString::fromLatin1(data.bytes).toUtf8();
        snapshot.fetched.append({*type, std::move(data.bytes)});
    }
    return snapshot;
}

// Also refills m_offered, which targetFor searches, so it must run before any type of the copy is
// fetched. Offers of UTF8_STRING, STRING, TARGETS and text/html give text/html followed by the one
// plain-text type.
QStringList X11ClipboardReader::offeredTypes(const QByteArray& targets)
{
    const auto* atoms = reinterpret_cast<const xcb_atom_t*>(targets.constData());
    const qsizetype count = targets.size() / qsizetype(sizeof(xcb_atom_t));
    // Names not seen before are asked for together, in one round trip.
    QList<xcb_atom_t> unknown;
    QList<xcb_get_atom_name_cookie_t> cookies;
    for (qsizetype i = 0; i < count; ++i) {
        if (atoms[i] != XCB_ATOM_NONE && !m_atomNames.contains(atoms[i]) && !unknown.contains(atoms[i])) {
            unknown << atoms[i];
            // Only sends the request; the replies are collected in the next loop, after all
            // requests are out.
            cookies << xcb_get_atom_name(m_connection, atoms[i]);
        }
    }
    for (qsizetype i = 0; i < unknown.size(); ++i) {
        Reply<xcb_get_atom_name_reply_t> reply(xcb_get_atom_name_reply(m_connection, cookies.at(i), nullptr));
        m_atomNames.insert(unknown.at(i), reply ? QString::fromUtf8(xcb_get_atom_name_name(reply.get()),
                                                                     xcb_get_atom_name_name_length(reply.get()))
                                                : QString());
    }

    m_offered.clear();
    QStringList types;
    bool hasText = false;
    for (qsizetype i = 0; i < count; ++i) {
        const QString name = m_atomNames.value(atoms[i]);
        if (name.isEmpty() || m_offered.contains(name))
            continue;
        // Text and housekeeping names are kept here too, although the list leaves them out:
        // targetFor needs the owner's own spelling of plain text.
        m_offered.insert(name, atoms[i]);
        bool isText = false;
        for (const char* text : kTextTargets)
            isText = isText || name == QLatin1String(text);
        bool isHousekeeping = false;
        for (const char* housekeeping : kHousekeepingTargets)
            isHousekeeping = isHousekeeping || name == QLatin1String(housekeeping);
        hasText = hasText || isText;
        if (!isText && !isHousekeeping)
            types << name;
    }
    // However the owner spells plain text, the choice sees one type for it.
    if (hasText)
        types << PasteboardType::plainText;
    return types;
}

// For plain text the order of kTextTargets decides, not the owner's: with both STRING and
// UTF8_STRING on offer, UTF8_STRING is taken.
std::optional<xcb_atom_t> X11ClipboardReader::targetFor(const QString& type) const
{
    if (type == PasteboardType::plainText) {
        for (const char* text : kTextTargets)
            if (const auto found = m_offered.constFind(QLatin1String(text)); found != m_offered.cend())
                return *found;
        return std::nullopt;
    }
    if (const auto found = m_offered.constFind(type); found != m_offered.cend())
        return *found;
    return std::nullopt;
}

QString X11ClipboardReader::atomName(xcb_atom_t atom)
{
    return m_atomNames.value(atom);
}

X11ClipboardReader::Fetched X11ClipboardReader::fetch(const Owner& owner, xcb_atom_t target)
{
    // Requests alternate between the two properties (0, 1, 0, ...), so data that arrives late for
    // the request just before lands in the other one and fails the property check below.
    const xcb_atom_t property = m_properties[m_requests++ & 1];
    xcb_delete_property(m_connection, m_window, property);
    // The time the owner took the selection with, as the conventions ask: an owner that has since lost it
    // refuses rather than answer for the new one.
    xcb_convert_selection(m_connection, m_window, m_clipboard, target, property, owner.time);
    xcb_flush(m_connection);

    // Fixed once for the whole wait, so unrelated events do not extend it.
    const Clock::time_point deadline = Clock::now() + m_options.answerTimeout;
    Fetched result;
    while (true) {
        Reply<xcb_generic_event_t> event(nextEventOfRead(owner, deadline, result.failure));
        if (!event)
            return result;
        // The owner sends this event through the server, which sets the top bit: 159 & 0x7f = 31,
        // SelectionNotify. The property event from the owner's writing comes earlier and is
        // dropped here; left in the queue, it would look like the first piece to
        // fetchIncrementally.
        if ((event->response_type & 0x7f) != XCB_SELECTION_NOTIFY)
            continue;
        const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event.get());
        // Some owners name no target in a refusal.
        const bool isAnswer = notify->requestor == m_window && notify->selection == m_clipboard
            && (notify->target == target || notify->target == XCB_ATOM_NONE)
            && (notify->property == property || notify->property == XCB_ATOM_NONE);
        if (!isAnswer)
            continue;
        if (notify->property == XCB_ATOM_NONE) {
            result.failure = QStringLiteral("the owner refused");
            result.isTooLarge = true;  // a refused type is passed over like a too large one
            return result;
        }
        break;
    }

    result = takeProperty(property);
    if (result.failure.isEmpty() && result.type == m_incr) {
        // The owner's lower bound on the size, one 32-bit number.
        uint32_t sizeHint = 0;
        if (result.bytes.size() >= qsizetype(sizeof sizeHint))
            std::memcpy(&sizeHint, result.bytes.constData(), sizeof sizeHint);
        return fetchIncrementally(owner, property, sizeHint);
    }
    return result;
}

// Takes owner changes out of the stream while a read waits, and ends the read once the owner is
// superseded. The caller frees the event; on null, `failure` is set.
xcb_generic_event_t* X11ClipboardReader::nextEventOfRead(const Owner& owner, Clock::time_point deadline,
                                                         QString& failure)
{
    while (true) {
        Wait why = Wait::event;
        xcb_generic_event_t* event = nextEvent(deadline, why);
        if (!event) {
            failure = why == Wait::timeout ? QStringLiteral("the owner did not answer in time")
                                           : QStringLiteral("reading stopped");
            return nullptr;
        }
        if (!noteOwnerChange(event))
            return event;
        std::free(event);
        if (isSuperseded(owner)) {
            failure = QStringLiteral("a newer copy came first");
            return nullptr;
        }
    }
}

X11ClipboardReader::Fetched X11ClipboardReader::fetchIncrementally(const Owner& owner, xcb_atom_t property,
                                                                   qint64 sizeHint)
{
    Fetched result;
    if (sizeHint > kMaxPasteboardTypeBytes) {
        // Never started: the owner waits for a deletion that does not come, and gives up on its own.
        result.failure = QStringLiteral("too large");
        result.isTooLarge = true;
        return result;
    }
    // Taking the INCR property deleted it, which asks the owner for the first piece.
    const Clock::time_point end = Clock::now() + m_options.transferTimeout;
    QByteArray whole;
    whole.reserve(qsizetype(sizeHint));
    while (true) {
        // Each piece has its own time limit, cut off by the one for the whole transfer. With 1 s
        // per answer and 10 s in all, a piece awaited from 9.5 s on must come by 10 s.
        const Clock::time_point deadline = std::min(end, Clock::now() + m_options.answerTimeout);
        Reply<xcb_generic_event_t> event(nextEventOfRead(owner, deadline, result.failure));
        if (!event)
            return result;
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            continue;
        const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
        // Deleting the property raises an event as well; only a new value is a piece to take.
        if (notify->window != m_window || notify->atom != property || notify->state != XCB_PROPERTY_NEW_VALUE)
            continue;
        Fetched piece = takeProperty(property);
        if (!piece.failure.isEmpty())
            return piece;
        // An empty piece is how the owner marks the end of the transfer.
        if (piece.bytes.isEmpty()) {
            result.bytes = std::move(whole);
            result.type = piece.type;
            result.format = piece.format;
            return result;
        }
        // Checked before each append, because the size hint is only a lower bound and the pieces
        // may add up to more.
        if (whole.size() + piece.bytes.size() > kMaxPasteboardTypeBytes) {
            result.failure = QStringLiteral("too large");
            result.isTooLarge = true;
            return result;
        }
        whole += piece.bytes;
    }
}

X11ClipboardReader::Fetched X11ClipboardReader::takeProperty(xcb_atom_t property)
{
    Fetched result;
    // One 32-bit unit past the limit tells a value that is too large from one that just fits.
    const uint32_t units = uint32_t(kMaxPasteboardTypeBytes / 4 + 1);
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, m_window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, units),
        nullptr));
    // A separate request, because the delete flag of GetProperty has no effect when part of the
    // value remains unread. During an incremental transfer this deletion also asks the owner for
    // the next piece.
    xcb_delete_property(m_connection, m_window, property);
    xcb_flush(m_connection);
    if (!reply) {
        result.failure = QStringLiteral("the answer could not be read");
        return result;
    }
    const int length = xcb_get_property_value_length(reply.get());
    // Both tests are needed. With a limit of 8 bytes, 3 units (12 bytes) are asked for: a 9-byte
    // value arrives whole and only its length shows the excess, while a 20-byte one leaves 8 bytes
    // after.
    if (reply->bytes_after > 0 || length > kMaxPasteboardTypeBytes) {
        result.failure = QStringLiteral("too large");
        result.isTooLarge = true;
        return result;
    }
    result.type = reply->type;
    result.format = reply->format;
    // Copied, because the reply's memory is freed on return.
    result.bytes = QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())), length);
    return result;
}

}  // namespace kovra
