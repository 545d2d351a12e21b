/*
 * Announces a service on the local network through Avahi and reports its progress as state
 * changes. publish() starts a dedicated Avahi thread, whose callbacks create the client, fill an
 * entry group and commit it, choosing another name on a collision and reconnecting when the daemon
 * goes away. Results travel back as queued calls stamped with a generation number, which lets the
 * publisher ignore those of an earlier publication. Teardown stops the thread before the remaining
 * Avahi objects are freed.
 */
#include "link/BonjourPublisher.h"

#include <QLoggingCategory>
#include <QMetaObject>

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>
#include <avahi-common/timeval.h>

namespace kovra {

Q_LOGGING_CATEGORY(lcBonjour, "KovraMonitor.bonjour", QtWarningMsg)

// Everything here except `owner` and `generation` is touched only on Avahi's thread, or by the main thread
// while that thread is stopped or locked out.
struct BonjourPublisher::Avahi {
    BonjourPublisher* owner = nullptr;
    quint64 generation = 0;
    AvahiThreadedPoll* poll = nullptr;
    AvahiClient* client = nullptr;
    AvahiEntryGroup* group = nullptr;
    QByteArray name;
    QByteArray type;
    quint16 port = 0;
    AvahiStringList* txt = nullptr;

    // Called on Avahi's thread. The lambda captures copies rather than `this`, because this struct
    // may already be deleted when the queued call runs; with `owner` as context, Qt drops the call
    // if the publisher is gone.
    void report(State state, const QString& message = {})
    {
        const QString current = QString::fromUtf8(name);
        QMetaObject::invokeMethod(
            owner, [owner = owner, generation = generation, state, current, message] {
                owner->report(generation, state, current, message);
            },
            Qt::QueuedConnection);
    }

    void fail(const char* what, int error)
    {
        report(State::Failed, QString::fromLatin1(what) + QStringLiteral(": ") + QString::fromUtf8(avahi_strerror(error)));
    }

    // The new name replaces the stored one, so later registrations, including those after a daemon
    // restart, start from it. Avahi allocates the string, hence the copy before avahi_free.
    void rename()
    {
        char* next = avahi_alternative_service_name(name.constData());
        qCInfo(lcBonjour) << "name" << name << "is taken, trying" << next;
        name = QByteArray(next);
        avahi_free(next);
    }

    // Reached when the client starts running and again after a name collision. The group is
    // created once per client and reused.
    void addService()
    {
        if (!group) {
            group = avahi_entry_group_new(client, &Avahi::groupChanged, this);
            if (!group)
                return fail("entry group", avahi_client_errno(client));
        }
        // A filled group already carries the service; adding it again would clash with our own
        // entry. Paths that want a new registration reset the group first.
        if (!avahi_entry_group_is_empty(group))
            return;
        // A clash within this daemon is returned by the add call itself and retried here; one with
        // another host shows up only after the commit, in groupChanged().
        for (;;) {
            const int added = avahi_entry_group_add_service_strlst(group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                AvahiPublishFlags(0), name.constData(), type.constData(), nullptr, nullptr, port, txt);
            if (added == AVAHI_ERR_COLLISION) {
                // Another client of this daemon holds the name.
                rename();
                avahi_entry_group_reset(group);
                continue;
            }
            if (added < 0)
                return fail("add service", added);
            break;
        }
        // Entries are merely collected until the commit, and its success only means registration
        // has begun. The final outcome arrives in groupChanged().
        const int committed = avahi_entry_group_commit(group);
        if (committed < 0)
            return fail("commit", committed);
        report(State::Registering);
    }

    void connect()
    {
        int error = 0;
        // NO_FAIL: with no daemon the client waits for one instead of failing.
        client = avahi_client_new(
            avahi_threaded_poll_get(poll), AVAHI_CLIENT_NO_FAIL, &Avahi::clientChanged, this, &error);
        if (!client)
            fail("client", error);
    }

    static void clientChanged(AvahiClient* client, AvahiClientState state, void* context)
    {
        auto* self = static_cast<Avahi*>(context);
        self->client = client;  // also called from inside avahi_client_new, before it returns
        switch (state) {
        case AVAHI_CLIENT_S_RUNNING:
            self->addService();
            break;
        case AVAHI_CLIENT_S_COLLISION:
        case AVAHI_CLIENT_S_REGISTERING:
            // The host name is changing; the daemon runs again and we register anew.
            if (self->group)
                avahi_entry_group_reset(self->group);
            break;
        case AVAHI_CLIENT_CONNECTING:
            self->report(State::WaitingForDaemon);
            break;
        case AVAHI_CLIENT_FAILURE:
            if (avahi_client_errno(client) == AVAHI_ERR_DISCONNECTED) {
                // The daemon went away (restart): start over and wait for it to come back.
                avahi_client_free(client);
                // Both pointers must be cleared before connecting again: addService() creates a
                // group only when it finds none, and the old one belonged to the freed client.
                self->client = nullptr;
                self->group = nullptr;  // freed with its client
                self->report(State::WaitingForDaemon);
                self->connect();
            } else {
                self->fail("client", avahi_client_errno(client));
            }
            break;
        }
    }

    static void groupChanged(AvahiEntryGroup* group, AvahiEntryGroupState state, void* context)
    {
        auto* self = static_cast<Avahi*>(context);
        self->group = group;
        switch (state) {
        case AVAHI_ENTRY_GROUP_ESTABLISHED:
            self->report(State::Established);
            break;
        case AVAHI_ENTRY_GROUP_COLLISION:
            // A service elsewhere on the network has the name.
            self->rename();
            // The reset empties the group, without which addService() would see it as filled and
            // return before registering the new name.
            avahi_entry_group_reset(group);
            self->addService();
            break;
        case AVAHI_ENTRY_GROUP_FAILURE:
            self->fail("entry group", avahi_client_errno(avahi_entry_group_get_client(group)));
            break;
        case AVAHI_ENTRY_GROUP_UNCOMMITED:
        case AVAHI_ENTRY_GROUP_REGISTERING:
            break;
        }
    }

    static void connectLater(AvahiTimeout* timeout, void* context)
    {
        // The timeout has fired once and stays disabled; it goes with the poll.
        Q_UNUSED(timeout);
        static_cast<Avahi*>(context)->connect();
    }
};

BonjourPublisher::BonjourPublisher(QObject* parent)
    : QObject(parent)
{
}

// Uses shutDown() rather than withdraw() so that no Idle signal is emitted from a publisher being
// destroyed.
BonjourPublisher::~BonjourPublisher()
{
    shutDown();
}

// Replaces any current publication. True means only that the Avahi thread is running; whether the
// service gets registered is told later through stateChanged. False comes after a Failed report,
// with everything allocated here released.
bool BonjourPublisher::publish(const Service& service)
{
    withdraw();
    auto* avahi = new Avahi;
    avahi->owner = this;
    // A fresh number for this publication; report() compares it with the current one when a queued
    // result arrives.
    avahi->generation = ++generation_;
    avahi->name = truncatedUtf8(service.name, maxNameBytes);
    avahi->type = service.type.toUtf8();
    avahi->port = service.port;
    const QList<QByteArray> strings = txtStrings(service.txt);
    for (const QByteArray& entry : strings)
        avahi->txt = avahi_string_list_add_arbitrary(
            avahi->txt, reinterpret_cast<const uint8_t*>(entry.constData()), size_t(entry.size()));
    // Avahi adds each string at the head of its list, so reversing restores the caller's order.
    avahi->txt = avahi_string_list_reverse(avahi->txt);
    avahi->poll = avahi_threaded_poll_new();
    if (!avahi->poll) {
        avahi_string_list_free(avahi->txt);
        delete avahi;
        report(generation_, State::Failed, service.name, QStringLiteral("Avahi poll could not be made"));
        return false;
    }
    // The client is made on Avahi's thread: its D-Bus round trips never hold up the main thread.
    const AvahiPoll* api = avahi_threaded_poll_get(avahi->poll);
    timeval now{};
    // Zero milliseconds from now: the timeout is due as soon as the loop runs.
    avahi_elapse_time(&now, 0, 0);
    // The timeout is registered before the thread starts, while nothing else can be using the
    // poll, so no lock is needed.
    if (!api->timeout_new(api, &now, &Avahi::connectLater, avahi) || avahi_threaded_poll_start(avahi->poll) < 0) {
        avahi_threaded_poll_free(avahi->poll);
        avahi_string_list_free(avahi->txt);
        delete avahi;
        report(generation_, State::Failed, service.name, QStringLiteral("Avahi thread could not be started"));
        return false;
    }
    avahi_ = avahi;
    // Shows the possibly shortened name until the first report brings the name actually in use.
    name_ = QString::fromUtf8(avahi->name);
    message_.clear();
    return true;
}

// shutDown() has already raised the generation, so this Idle report carries the current number and
// gets through while older queued ones do not. With nothing published, no signal is sent.
void BonjourPublisher::withdraw()
{
    if (shutDown())
        report(generation_, State::Idle, name_, {});
}

bool BonjourPublisher::shutDown()
{
    if (!avahi_)
        return false;
    Avahi* avahi = std::exchange(avahi_, nullptr);
    // From here on, reports still queued from this publication no longer match and are dropped.
    ++generation_;
    // Freeing the entry group withdraws the service from the network at once.
    avahi_threaded_poll_lock(avahi->poll);
    if (avahi->group)
        avahi_entry_group_free(avahi->group);
    avahi->group = nullptr;
    avahi_threaded_poll_unlock(avahi->poll);
    // Stopping waits for the thread to end, so it must come after the unlock: a callback waiting
    // for the lock could otherwise never finish. Afterwards the client can be freed without
    // locking, and before the poll whose watches it uses.
    avahi_threaded_poll_stop(avahi->poll);
    if (avahi->client)
        avahi_client_free(avahi->client);
    avahi_threaded_poll_free(avahi->poll);
    avahi_string_list_free(avahi->txt);
    delete avahi;
    return true;
}

void BonjourPublisher::report(quint64 generation, State state, const QString& name, const QString& message)
{
    if (generation != generation_)
        return;  // from a publication withdrawn since
    state_ = state;
    name_ = name;
    // The last failure text survives later states until a successful publish() clears it.
    if (state == State::Failed)
        message_ = message;
    qCInfo(lcBonjour) << state << name << message;
    emit stateChanged(state);
}

// Cuts at a character boundary. "aé" is the bytes 61 C3 A9; with a limit of 2 the cut falls on A9,
// a continuation byte, and moves back to C3, leaving "a".
QByteArray BonjourPublisher::truncatedUtf8(const QString& text, qsizetype maxBytes)
{
    QByteArray bytes = text.toUtf8();
    if (bytes.size() <= maxBytes)
        return bytes;
    qsizetype cut = std::max<qsizetype>(maxBytes, 0);
    // Step back over continuation bytes (10xxxxxx) to the start of the character that did not fit.
    while (cut > 0 && (uchar(bytes[cut]) & 0xC0) == 0x80)
        --cut;
    bytes.truncate(cut);
    return bytes;
}

QList<QByteArray> BonjourPublisher::txtStrings(const QList<std::pair<QString, QString>>& txt)
{
    QList<QByteArray> strings;
    for (const auto& [key, value] : txt) {
        const QByteArray keyBytes = key.toUtf8();
        // Skips keys that are empty or leave no room for the equals sign, which also keeps the
        // value's budget below from going negative.
        if (keyBytes.isEmpty() || keyBytes.size() >= maxTxtBytes)
            continue;
        // The limit covers the whole entry: a 5-byte key leaves maxTxtBytes - 6 bytes for the
        // value, and a longer value is shortened rather than dropped.
        strings.append(keyBytes + '=' + truncatedUtf8(value, maxTxtBytes - keyBytes.size() - 1));
    }
    return strings;
}

}  // namespace kovra
