/*
 * Plays the part of an MPRIS media player on a given bus, with a list of tracks and a status but
 * no sound. Method calls arrive in handleMessage(), are recorded and answered, and then go through
 * the same setters a test calls directly, so both routes change the state and announce it alike.
 * Property reads are built afresh from that state. While hanging, the player neither replies nor
 * signals, though the setters still change its state; after vanish() it is off the bus for good.
 */
#include "TestPlayer.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>

namespace kovra::test {

namespace {
const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kRoot = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
// Qt hands back an existing connection when a name is reused, so the count keeps two players of
// the same name on separate ones.
int connectionCount = 0;
}  // namespace

TestPlayer::Track TestPlayer::track(const QString& title, const QStringList& artists, qint64 lengthMicros,
                                    const QString& artUrl, const QString& url)
{
    Track t;
    // The id is made from the title's hash, so tracks with the same title share an id within a
    // run.
    t.metadata.insert(QStringLiteral("mpris:trackid"),
                      QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/kovra/track/%1").arg(qHash(title)))));
    t.metadata.insert(QStringLiteral("xesam:title"), title);
    t.metadata.insert(QStringLiteral("xesam:artist"), artists);
    t.metadata.insert(QStringLiteral("mpris:length"), lengthMicros);
    // An absent key, not an empty string, is how a track without art or a link appears.
    if (!artUrl.isEmpty())
        t.metadata.insert(QStringLiteral("mpris:artUrl"), artUrl);
    if (!url.isEmpty())
        t.metadata.insert(QStringLiteral("xesam:url"), url);
    return t;
}

TestPlayer::TestPlayer(const QString& busAddress, const QString& name, QList<Track> tracks)
    : m_connectionName(QStringLiteral("test-player-%1-%2").arg(name).arg(++connectionCount))
    , m_bus(QDBusConnection::connectToBus(busAddress, m_connectionName))
    , m_name(name)
    , m_tracks(std::move(tracks))
{
    // The object is registered before the name, so a client that reacts to the name appearing
    // finds it ready to answer.
    m_bus.registerVirtualObject(kPath, this, QDBusConnection::SingleNode);
    m_isOnBus = m_bus.registerService(busName());
}

TestPlayer::~TestPlayer()
{
    vanish();
}

void TestPlayer::vanish()
{
    // Lets the destructor run after a test has already called vanish().
    if (!m_isOnBus)
        return;
    m_isOnBus = false;
    m_bus.unregisterObject(kPath);
    m_bus.unregisterService(busName());
    QDBusConnection::disconnectFromBus(m_connectionName);
}

QVariantMap TestPlayer::playerProperties() const
{
    // value() gives an empty map when there are no tracks, so reading properties works even then.
    QVariantMap metadata = m_tracks.value(m_index).metadata;
    return {
        {QStringLiteral("PlaybackStatus"), m_status},
        {QStringLiteral("Metadata"), metadata},
        {QStringLiteral("Position"), m_position},
        {QStringLiteral("Rate"), 1.0},
        {QStringLiteral("CanPlay"), true},
        {QStringLiteral("CanPause"), true},
        {QStringLiteral("CanGoNext"), true},
        {QStringLiteral("CanGoPrevious"), true},
        {QStringLiteral("CanControl"), true},
        {QStringLiteral("CanSeek"), false},
        {QStringLiteral("Volume"), 1.0},
        {QStringLiteral("LoopStatus"), QStringLiteral("None")},
        {QStringLiteral("Shuffle"), false},
        {QStringLiteral("MinimumRate"), 1.0},
        {QStringLiteral("MaximumRate"), 1.0},
    };
}

QVariantMap TestPlayer::rootProperties() const
{
    return {
        {QStringLiteral("Identity"), QStringLiteral("Test Player ") + m_name},
        {QStringLiteral("DesktopEntry"), QStringLiteral("kovra-test-player")},
        {QStringLiteral("CanQuit"), false},
        {QStringLiteral("CanRaise"), false},
        {QStringLiteral("HasTrackList"), false},
        {QStringLiteral("SupportedUriSchemes"), QStringList()},
        {QStringLiteral("SupportedMimeTypes"), QStringList()},
    };
}

void TestPlayer::changed(const QString& interface, const QVariantMap& properties)
{
    if (!m_isOnBus || m_isHanging)
        return;
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kProperties, QStringLiteral("PropertiesChanged"));
    // The last argument lists properties that changed without their value being sent; here there
    // are none, as the values go along.
    signal.setArguments({interface, properties, QStringList()});
    m_bus.send(signal);
}

void TestPlayer::setStatus(const QString& status)
{
    m_status = status;
    changed(kPlayer, {{QStringLiteral("PlaybackStatus"), status}});
}

void TestPlayer::setTrack(int index)
{
    // Wraps both ways: with 3 tracks, 3 becomes 0, and -1 becomes (-1 + 3) % 3 = 2. The list must
    // not be empty, or this divides by zero.
    m_index = (index % m_tracks.size() + m_tracks.size()) % m_tracks.size();
    m_position = 0;
    changed(kPlayer, {{QStringLiteral("Metadata"), m_tracks.value(m_index).metadata}});
}

void TestPlayer::setMetadata(const QVariantMap& metadata)
{
    // Replaces the current track's own entry, so the new metadata is still there when the player
    // comes back to it. There must be a current track.
    m_tracks[m_index].metadata = metadata;
    changed(kPlayer, {{QStringLiteral("Metadata"), metadata}});
}

void TestPlayer::setPosition(qint64 micros, bool announce)
{
    // Stored even when unannounced, so a client that reads Position sees the jump while one
    // waiting for Seeked does not.
    m_position = micros;
    if (!announce || !m_isOnBus || m_isHanging)
        return;
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kPlayer, QStringLiteral("Seeked"));
    signal.setArguments({micros});
    m_bus.send(signal);
}

QString TestPlayer::introspect(const QString&) const
{
    return QStringLiteral(
        "<interface name=\"org.mpris.MediaPlayer2\"/>"
        "<interface name=\"org.mpris.MediaPlayer2.Player\">"
        "<method name=\"PlayPause\"/><method name=\"Play\"/><method name=\"Pause\"/><method name=\"Stop\"/>"
        "<method name=\"Next\"/><method name=\"Previous\"/>"
        "<signal name=\"Seeked\"><arg type=\"x\"/></signal>"
        "</interface>");
}

bool TestPlayer::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    // Returning true claims the call as handled, which keeps Qt from sending an error reply in its
    // place; the caller runs into its own timeout.
    if (m_isHanging)
        return true;  // no reply, ever
    const QString member = message.member();
    const QVariantList args = message.arguments();
    if (message.interface() == kProperties) {
        const QString interface = args.value(0).toString();
        // An interface name other than the root one gets the player's properties.
        const QVariantMap all = interface == kRoot ? rootProperties() : playerProperties();
        if (member == QLatin1String("GetAll")) {
            connection.send(message.createReply(QVariant(all)));
            return true;
        }
        if (member == QLatin1String("Get") && all.contains(args.value(1).toString())) {
            // Get must return a variant, so the value is wrapped once more; GetAll's map already
            // holds variants.
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(all.value(args.value(1).toString())))));
            return true;
        }
        // Unknown names end here, and so does Set, since no property can be written over the bus.
        connection.send(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("no such property")));
        return true;
    }
    // D-Bus lets a caller leave out the interface, and such calls are taken as player commands.
    if (message.interface() == kPlayer || message.interface().isEmpty()) {
        m_commands << member;
        // The reply goes out before the state changes, so the caller gets it ahead of the
        // PropertiesChanged signal. Members not named below are also recorded and answered, with
        // no other effect.
        connection.send(message.createReply());
        if (member == QLatin1String("PlayPause"))
            setStatus(m_status == QLatin1String("Playing") ? QStringLiteral("Paused") : QStringLiteral("Playing"));
        else if (member == QLatin1String("Play"))
            setStatus(QStringLiteral("Playing"));
        else if (member == QLatin1String("Pause"))
            setStatus(QStringLiteral("Paused"));
        else if (member == QLatin1String("Stop"))
            setStatus(QStringLiteral("Stopped"));
        else if (member == QLatin1String("Next"))
            setTrack(m_index + 1);
        else if (member == QLatin1String("Previous"))
            setTrack(m_index - 1);
        return true;
    }
    // Leaves calls to other interfaces for Qt to deal with.
    return false;
}

}  // namespace kovra::test
