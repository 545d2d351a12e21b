/*
 * Keeps a table of MPRIS players by bus name and answers now-playing readings from it. The
 * constructor subscribes to the signals and then lists the names; addPlayer() asks for each
 * player's owner, process id and properties, and replies and signals update the same Player
 * entries. Until finishDiscovery() sees those calls answered or the time limit passed, read()
 * queues its callbacks. After that, read() and send() both pick their player through
 * chosenPlayer(). m_clock is a counter, not a time: it puts the players' activity in order for
 * that choice.
 */
#include "system/MprisMediaRemote.h"

#include "system/PlayerChoice.h"
#include "system/RunningApplications.h"

#include <QDBusArgument>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QUrl>

#include <cmath>

namespace kovra {

namespace {

// Ends in a dot, unlike the root interface name, so what follows it is the player's own part of
// the bus name.
const QString kPrefix = QStringLiteral("org.mpris.MediaPlayer2.");
const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kRootInterface = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kBusService = QStringLiteral("org.freedesktop.DBus");
const QString kBusPath = QStringLiteral("/org/freedesktop/DBus");

// Values inside a{sv} come as plain Qt types where Qt knows them, else as a QDBusArgument.
QVariant unwrap(const QVariant& value)
{
    if (value.userType() == qMetaTypeId<QDBusVariant>())
        return value.value<QDBusVariant>().variant();
    return value;
}

// Gives an empty map for anything but a string-keyed map, so callers can look up keys without
// testing the reply first.
QVariantMap asMap(const QVariant& value)
{
    const QVariant plain = unwrap(value);
    if (plain.typeId() == QMetaType::QVariantMap)
        return plain.toMap();
    if (plain.userType() != qMetaTypeId<QDBusArgument>())
        return {};
    const QDBusArgument argument = plain.value<QDBusArgument>();
    // Checked before demarshalling, so a container of another shape ends as an empty map instead
    // of being read as this one.
    if (argument.currentSignature() != QLatin1String("a{sv}"))
        return {};
    return qdbus_cast<QVariantMap>(argument);
}

// A lone string counts as a list of one, so a player that sends its artist that way still shows
// it.
std::optional<QStringList> asStringList(const QVariant& value)
{
    const QVariant plain = unwrap(value);
    if (plain.typeId() == QMetaType::QStringList)
        return plain.toStringList();
    if (plain.typeId() == QMetaType::QString)
        return QStringList{plain.toString()};
    if (plain.userType() == qMetaTypeId<QDBusArgument>()) {
        const QDBusArgument argument = plain.value<QDBusArgument>();
        if (argument.currentSignature() == QLatin1String("as"))
            return qdbus_cast<QStringList>(argument);
    }
    return std::nullopt;
}

// A finite number from any numeric D-Bus type; none for anything else.
std::optional<double> asNumber(const QVariant& value)
{
    const QVariant plain = unwrap(value);
    switch (plain.typeId()) {
    case QMetaType::Double:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UChar: {
        const double number = plain.toDouble();
        // A double can carry NaN or infinity, which would spread through the position arithmetic.
        if (std::isfinite(number))
            return number;
        return std::nullopt;
    }
    default: return std::nullopt;
    }
}

}  // namespace

MprisMediaRemote::MprisMediaRemote(QDBusConnection bus, QObject* parent)
    : MediaRemote(parent), m_bus(std::move(bus))
{
    m_discoveryLimit.setSingleShot(true);
    // 3000 ms for the whole discovery. Its calls follow one another (ListNames, GetAll, then
    // Position) and each may take 1500 ms, so a slow chain is cut off here.
    m_discoveryLimit.setInterval(kCallTimeoutMs * 2);
    connect(&m_discoveryLimit, &QTimer::timeout, this, &MprisMediaRemote::finishDiscovery);
    // Discovery never starts without a bus, so read() answers at once with an empty reading
    // instead of queueing.
    if (!m_bus.isConnected())
        return;
    // Subscribed before ListNames goes out, so a player that starts in between is not missed.
    m_bus.connect(kBusService, kBusPath, kBusService, QStringLiteral("NameOwnerChanged"), this,
                  SLOT(onNameOwnerChanged(QString, QString, QString)));
    // The empty service name accepts any sender; the slots work out the player from the message's
    // sender.
    m_bus.connect(QString(), kPath, kProperties, QStringLiteral("PropertiesChanged"), this,
                  SLOT(onPropertiesChanged(QDBusMessage)));
    m_bus.connect(QString(), kPath, kPlayerInterface, QStringLiteral("Seeked"), this, SLOT(onSeeked(QDBusMessage)));
    m_isDiscovering = true;
    m_discoveryLimit.start();
    call(kBusService, kBusPath, kBusService, QStringLiteral("ListNames"), {}, [this](const QDBusMessage& reply) {
        // A name already in the table came through NameOwnerChanged while this call was out;
        // adding it again would repeat its calls.
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            for (const QString& name : reply.arguments().first().toStringList())
                if (name.startsWith(kPrefix) && !m_players.contains(name))
                    addPlayer(name, QString());
        // Needed here for a failed call or an empty list, when no player reply would come to end
        // the discovery.
        finishDiscovery();
    });
}

bool MprisMediaRemote::isAvailable() const
{
    return m_bus.isConnected();
}

void MprisMediaRemote::call(const QString& service, const QString& path, const QString& interface,
                            const QString& method, const QVariantList& arguments,
                            std::function<void(const QDBusMessage&)> onReply)
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    // Owned by this object, so replies still out when it is destroyed cannot reach handlers that
    // capture it.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, onReply = std::move(onReply)] {
        // Deferred because the watcher is still emitting this signal and its reply is read below.
        // Errors and time-outs arrive here too, as error messages, so handlers check the type.
        watcher->deleteLater();
        if (onReply)
            onReply(watcher->reply());
    });
}

// Counts the call towards discovery and looks the player up again when the reply comes. A failed
// call lowers the count but never reaches `onReply`.
void MprisMediaRemote::callPlayer(const QString& name, const QString& interface, const QString& method,
                                  const QVariantList& arguments,
                                  std::function<void(Player&, const QDBusMessage&)> onReply)
{
    ++m_players[name].pendingCalls;
    // Empty while GetNameOwner is still out. The reply is then accepted whatever the owner is by
    // that time, since it may just have been filled in.
    const QString owner = m_players[name].owner;
    call(name, kPath, interface, method, arguments, [this, name, owner, onReply = std::move(onReply)](const QDBusMessage& reply) {
        auto found = m_players.find(name);
        // The player left (or another took its name) while the call was out.
        if (found == m_players.end() || (!owner.isEmpty() && found->owner != owner))
            return;
        // Lowered only past the check above: a replacement entry starts its own count, which did
        // not include this call.
        --found->pendingCalls;
        if (reply.type() == QDBusMessage::ReplyMessage)
            onReply(*found, reply);
        // Comes after `onReply`, which may start another call. With four calls out, the player's
        // GetAll reply lowers the count to 3 and its position request raises it to 4 again, so
        // discovery waits for the position too.
        finishDiscovery();
    });
}

// `owner` is empty for a name from ListNames, which tells no owners. It is then asked for, as
// signals can be matched to a player only through it.
void MprisMediaRemote::addPlayer(const QString& name, const QString& owner)
{
    Player& player = m_players[name];
    player.owner = owner;
    player.lastActive = ++m_clock;
    if (owner.isEmpty()) {
        ++player.pendingCalls;
        call(kBusService, kBusPath, kBusService, QStringLiteral("GetNameOwner"), {name},
             [this, name](const QDBusMessage& reply) {
                 auto found = m_players.find(name);
                 if (found == m_players.end())
                     return;
                 --found->pendingCalls;
                 // An owner that was set while this call was out is kept.
                 if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
                     && found->owner.isEmpty())
                     found->owner = reply.arguments().first().toString();
                 finishDiscovery();
             });
    }
    ++player.pendingCalls;
    call(kBusService, kBusPath, kBusService, QStringLiteral("GetConnectionUnixProcessID"), {name},
         [this, name](const QDBusMessage& reply) {
             auto found = m_players.find(name);
             if (found == m_players.end())
                 return;
             --found->pendingCalls;
             if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
                 const qint64 pid = reply.arguments().first().toLongLong();
                 // The bus gives an unsigned 32-bit id. One above 2147483647 would turn negative
                 // as a qint32, so it becomes 0, meaning none.
                 found->pid = pid > 0 && pid <= 2147483647 ? qint32(pid) : 0;
             }
             finishDiscovery();
         });
    callPlayer(name, kProperties, QStringLiteral("GetAll"), {kPlayerInterface},
               [this, name](Player&, const QDBusMessage& reply) {
                   // value(0) of a reply without arguments is an invalid QVariant, which asMap()
                   // turns into an empty map.
                   applyPlayerProperties(name, asMap(reply.arguments().value(0)));
                   emit didChange();
               });
    callPlayer(name, kProperties, QStringLiteral("GetAll"), {kRootInterface},
               [this, name](Player&, const QDBusMessage& reply) {
                   applyRootProperties(name, asMap(reply.arguments().value(0)));
               });
}

void MprisMediaRemote::finishDiscovery()
{
    if (!m_isDiscovering)
        return;
    // A single-shot timer is already inactive when its timeout is delivered, so this tells the
    // limit from an ordinary reply. At the limit, unanswered calls no longer hold the readers up.
    const bool limitReached = !m_discoveryLimit.isActive();
    if (!limitReached) {
        for (const Player& player : std::as_const(m_players))
            if (player.pendingCalls > 0)
                return;
    }
    // Cleared before the callbacks go to read(), which would otherwise queue them again.
    m_isDiscovering = false;
    m_discoveryLimit.stop();
    const auto waiting = std::exchange(m_waiting, {});
    for (const auto& done : waiting)
        read(done);
}

void MprisMediaRemote::onNameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner)
{
    if (!name.startsWith(kPrefix))
        return;
    // Both owners are set when the name passes straight to another process; removing first keeps
    // the old player's state out of the new entry.
    if (!oldOwner.isEmpty())
        m_players.remove(name);
    if (!newOwner.isEmpty())
        addPlayer(name, newOwner);
    emit didChange();
}

// Signals carry the sender's unique name, such as ":1.42", not its MPRIS name, hence the reverse
// lookup. Players whose owner is still unknown are skipped, and if one connection owns several
// names the first in key order is taken.
QString MprisMediaRemote::playerOwnedBy(const QString& owner) const
{
    for (auto it = m_players.cbegin(); it != m_players.cend(); ++it)
        if (!owner.isEmpty() && it->owner == owner)
            return it.key();
    return {};
}

void MprisMediaRemote::onPropertiesChanged(const QDBusMessage& message)
{
    const QString name = playerOwnedBy(message.service());
    if (name.isEmpty() || message.arguments().size() < 2)
        return;
    const QString interface = message.arguments().at(0).toString();
    const QVariantMap changed = asMap(message.arguments().at(1));
    // A change on another interface ends without didChange(), as nothing kept here depends on it.
    if (interface == kPlayerInterface)
        applyPlayerProperties(name, changed);
    else if (interface == kRootInterface)
        applyRootProperties(name, changed);
    else
        return;
    emit didChange();
}

void MprisMediaRemote::onSeeked(const QDBusMessage& message)
{
    const QString name = playerOwnedBy(message.service());
    if (name.isEmpty() || message.arguments().isEmpty())
        return;
    Player& player = m_players[name];
    // MPRIS counts in microseconds: 42500000 becomes 42.5 s, and a negative value becomes 0. A
    // value that is no number leaves the position alone, yet the signal still counts as activity.
    if (const std::optional<double> micros = asNumber(message.arguments().first())) {
        player.position = std::max(0.0, *micros / 1e6);
        player.positionAt = QDateTime::currentDateTimeUtc();
    }
    player.lastActive = ++m_clock;
    emit didChange();
}

// Takes a full GetAll reply or a partial change: keys that are absent leave their fields as they
// were. The order matters, since the old status and rate must move the position on before they are
// replaced.
void MprisMediaRemote::applyPlayerProperties(const QString& name, const QVariantMap& properties)
{
    Player& player = m_players[name];
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const bool wasPlaying = player.status == QLatin1String("Playing");
    // Keep the position where it is now before the rate or the status changes how it moves.
    if (wasPlaying && player.position && player.positionAt.isValid()
        && (properties.contains(QStringLiteral("PlaybackStatus")) || properties.contains(QStringLiteral("Rate")))) {
        // With 10 s kept 4000 ms ago at rate 1.5, this gives 10 + 4 * 1.5 = 16 s.
        player.position = *player.position + double(player.positionAt.msecsTo(now)) / 1000.0 * player.rate;
        player.positionAt = now;
    }
    if (properties.contains(QStringLiteral("PlaybackStatus"))) {
        const QVariant status = unwrap(properties.value(QStringLiteral("PlaybackStatus")));
        player.status = status.typeId() == QMetaType::QString ? status.toString() : QString();
        const bool isPlaying = player.status == QLatin1String("Playing");
        // Stamped only on the step into playing, so a repeated "Playing" does not pass for a new
        // start.
        if (isPlaying && !wasPlaying)
            player.playingSince = ++m_clock;
        // Without a new stamp, a player resumed after a 60 s pause would seem to have played
        // through it.
        if (player.positionAt.isValid())
            player.positionAt = now;
        requestPosition(name);
    }
    if (properties.contains(QStringLiteral("Metadata"))) {
        player.metadata = asMap(properties.value(QStringLiteral("Metadata")));
        // The kept position says nothing about where a new track stands. If the status above has
        // already sent a request, this one is dropped.
        requestPosition(name);
    }
    // Zero and negative rates become 1; a pause is told by the status, not by the rate.
    if (const std::optional<double> rate = asNumber(properties.value(QStringLiteral("Rate"))))
        player.rate = *rate > 0 ? *rate : 1;
    // Applied last, so a position stated by the player replaces the one worked out above.
    if (const std::optional<double> micros = asNumber(properties.value(QStringLiteral("Position")))) {
        player.position = std::max(0.0, *micros / 1e6);
        player.positionAt = now;
    }
    player.lastActive = ++m_clock;
}

void MprisMediaRemote::applyRootProperties(const QString& name, const QVariantMap& properties)
{
    Player& player = m_players[name];
    const QVariant identity = unwrap(properties.value(QStringLiteral("Identity")));
    if (identity.typeId() == QMetaType::QString)
        player.identity = identity.toString();
    const QVariant entry = unwrap(properties.value(QStringLiteral("DesktopEntry")));
    // Only a different entry drops the kept icon; readingOf() then looks up the new one.
    if (entry.typeId() == QMetaType::QString && entry.toString() != player.desktopEntry) {
        player.desktopEntry = entry.toString();
        player.icon.reset();
    }
}

// Asks for the position because MPRIS does not announce it as it advances. The flag allows one
// request per player at a time, however often readings and changes ask.
void MprisMediaRemote::requestPosition(const QString& name)
{
    Player& player = m_players[name];
    if (player.isPositionPending)
        return;
    player.isPositionPending = true;
    callPlayer(name, kProperties, QStringLiteral("Get"), {kPlayerInterface, QStringLiteral("Position")},
               [](Player& player, const QDBusMessage& reply) {
                   player.isPositionPending = false;
                   if (const std::optional<double> micros = asNumber(reply.arguments().value(0))) {
                       player.position = std::max(0.0, *micros / 1e6);
                       player.positionAt = QDateTime::currentDateTimeUtc();
                   }
               });
    // A call that failed or timed out leaves the flag for the next request.
    QTimer::singleShot(kCallTimeoutMs + 100, this, [this, name] {
        // Found again by name, as the player may have left in the 1600 ms since the request.
        auto found = m_players.find(name);
        if (found != m_players.end())
            found->isPositionPending = false;
    });
}

std::optional<QString> MprisMediaRemote::chosenPlayer() const
{
    // Filled in the table's key order; the index that comes back points into this list.
    QList<PlayerActivity> activities;
    for (auto it = m_players.cbegin(); it != m_players.cend(); ++it)
        activities << PlayerActivity{it.key(), it->status == QLatin1String("Playing"), it->playingSince, it->lastActive};
    const std::optional<qsizetype> index = choosePlayer(activities);
    if (!index)
        return std::nullopt;
    return activities[*index].name;
}

// Takes the player non-const because it keeps the icon it looks up and may send a position
// request.
MediaReading MprisMediaRemote::readingOf(Player& player, const QString& name)
{
    MediaReading reading;
    reading.pid = player.pid;
    QVariantMap& info = reading.info;
    const QVariantMap& metadata = player.metadata;
    const bool isPlaying = player.status == QLatin1String("Playing");
    // A player that is not playing reports rate 0 whatever rate is kept, so its elapsed time
    // stands still.
    info.insert(MediaInfoKey::playbackRate, isPlaying ? player.rate : 0.0);
    if (metadata.contains(QStringLiteral("xesam:title")))
        info.insert(MediaInfoKey::title, unwrap(metadata.value(QStringLiteral("xesam:title"))));
    if (const std::optional<QStringList> artists = asStringList(metadata.value(QStringLiteral("xesam:artist"))))
        info.insert(MediaInfoKey::artist, artists->join(QStringLiteral(", ")));
    // A length that is no positive number leaves the track without one.
    if (const std::optional<double> micros = asNumber(metadata.value(QStringLiteral("mpris:length"))); micros && *micros > 0)
        info.insert(MediaInfoKey::duration, *micros / 1e6);
    // Goes out as kept, together with the moment it was true, and is not moved on to now.
    if (player.position) {
        info.insert(MediaInfoKey::elapsedTime, *player.position);
        if (player.positionAt.isValid())
            info.insert(MediaInfoKey::timestamp, player.positionAt);
    }
    const QVariant url = unwrap(metadata.value(QStringLiteral("xesam:url")));
    if (url.typeId() == QMetaType::QString)
        info.insert(MediaInfoKey::assetURL, url);
    // Only art already on this machine is read; a web address is never fetched.
    const QVariant art = unwrap(metadata.value(QStringLiteral("mpris:artUrl")));
    if (art.typeId() == QMetaType::QString) {
        const QUrl artUrl(art.toString(), QUrl::StrictMode);
        if (artUrl.isValid() && artUrl.isLocalFile() && !artUrl.toLocalFile().isEmpty())
            info.insert(MediaInfoKey::artworkFile, artUrl.toLocalFile());
    }
    // Empty means not looked up yet; later readings use the kept result.
    if (!player.icon)
        player.icon = desktopEntryIcon(player.desktopEntry);
    QString appName = player.identity;
    // Falls back on the bus name: "org.mpris.MediaPlayer2.player1" gives "player1".
    if (appName.isEmpty())
        appName = name.mid(kPrefix.size());
    reading.application = RunningApplication{appName, *player.icon};
    // Keep the position exact for the next reading; this one answers from what is known now.
    if (isPlaying)
        requestPosition(name);
    return reading;
}

void MprisMediaRemote::read(std::function<void(const MediaReading&)> done)
{
    // finishDiscovery() hands these back to read() once the players have answered or the limit has
    // passed.
    if (m_isDiscovering) {
        m_waiting << std::move(done);
        return;
    }
    const std::optional<QString> name = chosenPlayer();
    if (!name) {
        // Without a player `done` still runs, with pid 0 and an empty dictionary.
        done(MediaReading{});
        return;
    }
    done(readingOf(m_players[*name], *name));
}

void MprisMediaRemote::send(Command command)
{
    const std::optional<QString> name = chosenPlayer();
    if (!name)
        return;
    QString method;
    switch (command) {
    case Command::toggle: method = QStringLiteral("PlayPause"); break;
    case Command::next: method = QStringLiteral("Next"); break;
    case Command::previous: method = QStringLiteral("Previous"); break;
    }
    // Sent without a handler, so a failure goes unnoticed here; what the command changes comes
    // back through the player's signals.
    call(*name, kPath, kPlayerInterface, method, {}, nullptr);
}

}  // namespace kovra
