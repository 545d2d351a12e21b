// The notch's buttons as assistive technology reaches them: the real kovra-monitor program with Qt's
// AT-SPI bridge on, driven over the accessibility bus by the buttons' names alone.
#include "ScreenGrab.h"
#include "Services.h"
#include "TestPlayer.h"
#include "WaitFor.h"
#include "X11Probe.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace kovra {
namespace {

using namespace std::chrono_literals;

// An element on the accessibility bus: the program's bus name and the element's object path.
struct AtspiRef {
    QString service;
    QDBusObjectPath path;
};

// QtDBus needs both stream operators to register the type. The fields go in wire order, bus name
// and then object path, inside one structure; another order would give a signature that no longer
// matches the replies.
QDBusArgument& operator<<(QDBusArgument& argument, const AtspiRef& ref)
{
    argument.beginStructure();
    argument << ref.service << ref.path;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, AtspiRef& ref)
{
    argument.beginStructure();
    argument >> ref.service >> ref.path;
    argument.endStructure();
    return argument;
}

// One relation of an element: its type (AT-SPI's numbering) and the elements it points to.
struct AtspiRelation {
    uint type = 0;
    QList<AtspiRef> targets;
};

QDBusArgument& operator<<(QDBusArgument& argument, const AtspiRelation& relation)
{
    // The nested list is written with the AtspiRef operator above, so on the wire this is a number
    // followed by an array of references.
    argument.beginStructure();
    argument << relation.type << relation.targets;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, AtspiRelation& relation)
{
    argument.beginStructure();
    argument >> relation.type >> relation.targets;
    argument.endStructure();
    return argument;
}

// Numbers from AT-SPI's relation and role lists, compared with the raw values that related() and
// role() get from the bus.
constexpr uint kLabelledBy = 2;
constexpr uint kImageRole = 27;
constexpr uint kLabelRole = 29;

}  // namespace
}  // namespace kovra

// These declarations have to stand at global scope, which is why the namespaces are closed above
// and opened again below. They must also come before the first use of the types in a QDBusReply.
Q_DECLARE_METATYPE(kovra::AtspiRef)
Q_DECLARE_METATYPE(kovra::AtspiRelation)

namespace kovra {
namespace {

// A plain AT-SPI client: walks the tree of every registered program and presses elements by name.
class AtspiClient {
public:
    // The connection has a fixed name, and connectToBus() returns an existing connection of that
    // name whatever the address. So one client may exist at a time, and the destructor gives the
    // name free for the next.
    explicit AtspiClient(const QString& address)
        : m_bus(QDBusConnection::connectToBus(address, QStringLiteral("kovra-atspi-client")))
    {
        // Without these registrations QtDBus cannot turn the structures in a reply into these
        // types, and the calls below would look like failures.
        qDBusRegisterMetaType<AtspiRef>();
        qDBusRegisterMetaType<QList<AtspiRef>>();
        qDBusRegisterMetaType<AtspiRelation>();
        qDBusRegisterMetaType<QList<AtspiRelation>>();
    }
    ~AtspiClient() { QDBusConnection::disconnectFromBus(QStringLiteral("kovra-atspi-client")); }

    bool isConnected() const { return m_bus.isConnected(); }

    // Only the program with this process id is searched: the other tests' programs share the bus and have
    // buttons of the same names (0: every program).
    void keepTo(qint64 processId) { m_processId = processId; }

    QList<AtspiRef> children(const AtspiRef& ref)
    {
        // Waits up to 10 seconds for the answer. A call that fails gives an empty list, so an
        // element that disappears during a walk is treated as one without children and the walk
        // goes on.
        QDBusMessage call = QDBusMessage::createMethodCall(ref.service, ref.path.path(),
                                                           QStringLiteral("org.a11y.atspi.Accessible"),
                                                           QStringLiteral("GetChildren"));
        const QDBusReply<QList<AtspiRef>> reply = m_bus.call(call, QDBus::Block, 10'000);
        return reply.isValid() ? reply.value() : QList<AtspiRef>();
    }

    QString name(const AtspiRef& ref)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(ref.service, ref.path.path(),
                                                           QStringLiteral("org.freedesktop.DBus.Properties"),
                                                           QStringLiteral("Get"));
        // Properties.Get takes the interface and the property's name, and its answer is wrapped in
        // a variant. A failed call gives an empty name, which matches none of the names the tests
        // look for.
        call << QStringLiteral("org.a11y.atspi.Accessible") << QStringLiteral("Name");
        const QDBusReply<QDBusVariant> reply = m_bus.call(call, QDBus::Block, 10'000);
        return reply.isValid() ? reply.value().variant().toString() : QString();
    }

    // The kind of element a screen reader announces (AT-SPI's numbering).
    uint role(const AtspiRef& ref)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(ref.service, ref.path.path(),
                                                           QStringLiteral("org.a11y.atspi.Accessible"),
                                                           QStringLiteral("GetRole"));
        const QDBusReply<uint> reply = m_bus.call(call, QDBus::Block, 10'000);
        // 0 is AT-SPI's invalid role, so a failed call cannot be mistaken for an image or a label.
        return reply.isValid() ? reply.value() : 0;
    }

    // The names of the elements `ref` is related to by `type`.
    QStringList related(const AtspiRef& ref, uint type)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(ref.service, ref.path.path(),
                                                           QStringLiteral("org.a11y.atspi.Accessible"),
                                                           QStringLiteral("GetRelationSet"));
        // The relations carry references, not names, so each target of the wanted type costs one
        // more call. A failed call gives an empty list, the same as no such relation.
        const QDBusReply<QList<AtspiRelation>> reply = m_bus.call(call, QDBus::Block, 10'000);
        QStringList names;
        if (reply.isValid())
            for (const AtspiRelation& relation : reply.value())
                if (relation.type == type)
                    for (const AtspiRef& target : relation.targets)
                        names << name(target);
        return names;
    }

    std::optional<AtspiRef> parent(const AtspiRef& ref)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(ref.service, ref.path.path(),
                                                           QStringLiteral("org.freedesktop.DBus.Properties"),
                                                           QStringLiteral("Get"));
        call << QStringLiteral("org.a11y.atspi.Accessible") << QStringLiteral("Parent");
        const QDBusReply<QDBusVariant> reply = m_bus.call(call, QDBus::Block, 10'000);
        if (!reply.isValid())
            return std::nullopt;
        AtspiRef parent;
        // A structure inside a variant is not converted by itself. It arrives as a QDBusArgument
        // and is read with the operator above.
        reply.value().variant().value<QDBusArgument>() >> parent;
        return parent;
    }

    // Whether the element has a text interface: without one its name is all a screen reader can read.
    bool hasText(const AtspiRef& ref)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(ref.service, ref.path.path(),
                                                           QStringLiteral("org.a11y.atspi.Accessible"),
                                                           QStringLiteral("GetInterfaces"));
        const QDBusReply<QStringList> reply = m_bus.call(call, QDBus::Block, 10'000);
        return reply.isValid() && reply.value().contains(QStringLiteral("org.a11y.atspi.Text"));
    }

    // The first element, depth first from the registry, whose name passes `matches`.
    std::optional<AtspiRef> find(const std::function<bool(const QString&)>& matches)
    {
        // The registry's root element has the registered programs as its children, so each walk
        // starts here.
        const AtspiRef registry{QStringLiteral("org.a11y.atspi.Registry"),
                                QDBusObjectPath(QStringLiteral("/org/a11y/atspi/accessible/root"))};
        // Starting at depth 0 leaves the registry's own name out of the comparison. With a process
        // id set, the walk starts at depth 1 in the matching programs, whose own names are
        // compared too.
        if (m_processId == 0)
            return search(registry, matches, 0);
        for (const AtspiRef& application : children(registry))
            if (processOf(application.service) == m_processId)
                if (std::optional<AtspiRef> found = search(application, matches, 1))
                    return found;
        return std::nullopt;
    }

    std::optional<AtspiRef> find(const QString& name)
    {
        // Compares the whole name, case included: "Focus" finds the button and not the text
        // "Focus, 25:00 left".
        return find([&](const QString& candidate) { return candidate == name; });
    }

    bool press(const AtspiRef& ref)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(ref.service, ref.path.path(),
                                                           QStringLiteral("org.a11y.atspi.Action"),
                                                           QStringLiteral("DoAction"));
        // Action 0 is the element's first one, which for a button is the press. The literal is an
        // int, the type DoAction expects.
        call << 0;
        const QDBusReply<bool> reply = m_bus.call(call, QDBus::Block, 10'000);
        // True means that the element accepted the action, not that its effect can be seen yet.
        // Callers wait for the effect with appears() or on the other side's state.
        return reply.isValid() && reply.value();
    }

    std::optional<QRect> extents(const AtspiRef& ref)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(ref.service, ref.path.path(),
                                                           QStringLiteral("org.a11y.atspi.Component"),
                                                           QStringLiteral("GetExtents"));
        // 0 asks for screen coordinates, the ones clickWhenThere() hands to the pointer. The cast
        // matters because the method's argument is unsigned, and a plain 0 would be sent as a
        // signed number.
        call << quint32(0);
        const QDBusMessage reply = m_bus.call(call, QDBus::Block, 10'000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return std::nullopt;
        // The rectangle comes as one structure of four numbers, read in the order x, y, width,
        // height.
        const QDBusArgument argument = reply.arguments().at(0).value<QDBusArgument>();
        int x = 0, y = 0, w = 0, h = 0;
        argument.beginStructure();
        argument >> x >> y >> w >> h;
        argument.endStructure();
        return QRect(x, y, w, h);
    }

private:
    // Compares an element before its children, so a parent wins over a child of the same name, and
    // earlier branches win over later ones. Each element visited costs up to two blocking calls.
    std::optional<AtspiRef> search(const AtspiRef& ref, const std::function<bool(const QString&)>& matches,
                                   int depth)
    {
        // Bounds the recursion, so a tree that changes or leads back into itself during the walk
        // cannot keep it going without end.
        if (depth > 40)
            return std::nullopt;
        if (depth > 0 && matches(name(ref)))
            return ref;
        for (const AtspiRef& child : children(ref))
            if (std::optional<AtspiRef> found = search(child, matches, depth + 1))
                return found;
        return std::nullopt;
    }

    // The process that owns `service` on the bus; -1 when the bus does not say.
    qint64 processOf(const QString& service)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                           QStringLiteral("/org/freedesktop/DBus"),
                                                           QStringLiteral("org.freedesktop.DBus"),
                                                           QStringLiteral("GetConnectionUnixProcessID"));
        call << service;
        const QDBusReply<uint> reply = m_bus.call(call, QDBus::Block, 10'000);
        // -1 equals no process id, so a program that left the bus between the listing and this
        // call is skipped.
        return reply.isValid() ? qint64(reply.value()) : -1;
    }

    QDBusConnection m_bus;
    // 0 means no restriction. No started program has this id, so the value cannot clash with a
    // real one.
    qint64 m_processId = 0;
};

// Runs the real program on the test display with a home of its own. A test calls startProgram(),
// opens the notch by moving the pointer to its place at the top of the screen, and then finds
// elements by name through the client.
class AccessibilityBusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KOVRA_REQUIRE(test::missingDisplay());
        KOVRA_REQUIRE(test::missingSessionBus());
        ASSERT_TRUE(home.isValid());
    }

    void TearDown() override
    {
        if (program.state() != QProcess::NotRunning) {
            // SIGTERM first, so that the program can end in an orderly way, and kill() only after
            // 10 seconds. The second wait collects the ended process before the QProcess and the
            // temporary home are destroyed.
            program.terminate();
            if (!program.waitForFinished(10'000))
                program.kill();
            program.waitForFinished(10'000);
        }
        // The pointer belongs to the display and keeps its place between tests. Left on the notch
        // at (960, 10), it would open the next test's notch at once.
        probe.restPointer(QPoint(960, 800));
    }

    // The program in a home of its own, with a short hover delay and the bridge always on, and a client on
    // this session's accessibility bus (started on demand by the session bus) that sees it.
    void startProgram(const QByteArray& extraSettings = {})
    {
        const QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"),
            QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
        // The accessibility bus is separate from the session bus, which only knows its address.
        // The long limit leaves time for the service to be started by this very call.
        const QDBusReply<QString> address = QDBusConnection::sessionBus().call(ask, QDBus::Block, 30'000);
        ASSERT_TRUE(address.isValid()) << address.error().message().toStdString();
        client = std::make_unique<AtspiClient>(address.value());
        ASSERT_TRUE(client->isConnected());

        const QString config = home.filePath(QStringLiteral(".config/Quorvel"));
        ASSERT_TRUE(QDir().mkpath(config));
        QFile settings(config + QStringLiteral("/KovraMonitor.conf"));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        // Written and closed before the program starts, because it reads its settings from this
        // path.
        settings.write("[General]\nhoverDelay=0.05\n" + extraSettings);
        settings.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // HOME and the XDG folders all point into the temporary home. Leaving one out would let
        // the program read or write the settings, key or cache of whoever runs the tests.
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral(".cache")));
        // Qt otherwise turns its bridge on only when the desktop reports that assistive technology
        // is in use, and the client would find nothing.
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        // An inherited platform, such as offscreen, would keep the program's windows off the X
        // display that the probe and the screen grabs work on.
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        environment.remove(QStringLiteral("KOVRA_HELPER_DIR"));
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Moved away before the start, so the notch begins closed and opens when a test moves the
        // pointer to it.
        probe.restPointer(QPoint(960, 800));
        program.start(QStringLiteral(KOVRA_MONITOR_BINARY), {});
        ASSERT_TRUE(program.waitForStarted(10'000));
        // The process id is known only after the start, and the search below must already be
        // limited to this program: another one on the same bus may have a "Quit" as well.
        client->keepTo(program.processId());
        // "Quit" serves as the sign that the program is registered on the bus and its elements can
        // be reached.
        ASSERT_TRUE(test::waitFor([&] { return client->find(QStringLiteral("Quit")).has_value(); }, 60s));
    }

    bool pressWhenThere(const QString& name)
    {
        std::optional<AtspiRef> element;
        // The condition stores what it found, so the press goes to that same element without a
        // second walk through the tree.
        if (!test::waitFor([&] { return (element = client->find(name)).has_value(); }, 30s))
            return false;
        return client->press(*element);
    }

    // A real pointer click at the element's centre, found by its name.
    bool clickWhenThere(const QString& name, QPoint offset = {})
    {
        std::optional<AtspiRef> element;
        if (!test::waitFor([&] { return (element = client->find(name)).has_value(); }, 30s))
            return false;
        const std::optional<QRect> area = client->extents(*element);
        if (!area || area->isEmpty())
            return false;
        probe.movePointer(offset.isNull() ? area->center() : area->topLeft() + offset);
        probe.click();
        return true;
    }

    bool appears(const std::function<bool(const QString&)>& matches)
    {
        return test::waitFor([&] { return client->find(matches).has_value(); }, 30s);
    }

    std::optional<AtspiRef> whenThere(const std::function<bool(const QString&)>& matches)
    {
        std::optional<AtspiRef> element;
        // The result of the wait is not needed: after a timeout the element is still empty, and
        // callers check for that.
        test::waitFor([&] { return (element = client->find(matches)).has_value(); }, 30s);
        return element;
    }

    static std::function<bool(const QString&)> named(const QString& name)
    {
        // The name is captured by value, because the matcher is used after the argument is gone.
        return [name](const QString& candidate) { return candidate == name; };
    }

    // Members are destroyed from the last to the first, so the folder is removed only after the
    // process and the client that used it are gone.
    QTemporaryDir home;
    QProcess program;
    test::X11Probe probe;
    std::unique_ptr<AtspiClient> client;
};

// Goes through start, reset and skip of the focus timer. After each press the test waits for the
// names the program shows next, which also keeps the next press from coming too early.
TEST_F(AccessibilityBusTest, TheFocusButtonsArePressedOverTheAccessibilityBusByTheirNames)
{
    ASSERT_NO_FATAL_FAILURE(startProgram());
    // A hand rests on the notch to open it; everything else goes over the bus.
    probe.movePointer(QPoint(960, 10));
    ASSERT_TRUE(pressWhenThere(QStringLiteral("Focus")));
    ASSERT_TRUE(appears(named(QStringLiteral("Focus, 25:00 left"))));
    ASSERT_TRUE(appears(named(QStringLiteral("Round 1 of 4"))));

    ASSERT_TRUE(pressWhenThere(QStringLiteral("Start")));
    ASSERT_TRUE(appears(named(QStringLiteral("Pause"))));
    // Counting down.
    ASSERT_TRUE(appears([](const QString& name) {
        return name.startsWith(QLatin1String("Focus, 24:")) && name.endsWith(QLatin1String(" left"));
    }));

    ASSERT_TRUE(pressWhenThere(QStringLiteral("Reset")));
    ASSERT_TRUE(appears(named(QStringLiteral("Focus, 25:00 left"))));
    ASSERT_TRUE(appears(named(QStringLiteral("Start"))));

    ASSERT_TRUE(pressWhenThere(QStringLiteral("Skip")));
    // Skipping ends the focus part without its 25 minutes: the break is shown and the round has
    // already moved from 1 to 2.
    ASSERT_TRUE(appears(named(QStringLiteral("Short break, 05:00 left"))));
    EXPECT_TRUE(appears(named(QStringLiteral("Round 2 of 4"))));
}

// Each press is checked at both ends: the player must have received the command, and the notch
// must then show the player's new state.
TEST_F(AccessibilityBusTest, TheNowPlayingButtonsArePressedOverTheAccessibilityBusByTheirNames)
{
    // A real MPRIS player on this session's bus, playing the first of two songs.
    test::TestPlayer player(QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS")), "atspi",
        {test::TestPlayer::track("First song", {"Ann"}, 200'000'000),
         test::TestPlayer::track("Second song", {"Bo"}, 125'000'000)});
    ASSERT_TRUE(player.isOnBus());
    // The player is present and playing before the program starts, so the program has to find one
    // that is already there.
    player.setStatus(QStringLiteral("Playing"));
    ASSERT_NO_FATAL_FAILURE(startProgram());
    probe.movePointer(QPoint(960, 10));
    ASSERT_TRUE(pressWhenThere(QStringLiteral("Home")));
    ASSERT_TRUE(appears(named(QStringLiteral("First song"))));

    ASSERT_TRUE(pressWhenThere(QStringLiteral("Next")));
    ASSERT_TRUE(test::waitFor([&] { return player.trackIndex() == 1; }, 30s));
    ASSERT_TRUE(appears(named(QStringLiteral("Second song"))));

    ASSERT_TRUE(pressWhenThere(QStringLiteral("Pause")));
    ASSERT_TRUE(test::waitFor([&] { return player.status() == QLatin1String("Paused"); }, 30s));
    // The same control has two names: "Pause" while playing and "Play" once the player has
    // stopped.
    ASSERT_TRUE(appears(named(QStringLiteral("Play"))));

    ASSERT_TRUE(pressWhenThere(QStringLiteral("Previous")));
    ASSERT_TRUE(test::waitFor([&] { return player.trackIndex() == 0; }, 30s));
    // The full list, in order, shows that each press sent one command. The "Pause" button sends
    // PlayPause.
    EXPECT_EQ(player.commands(), (QStringList{"Next", "PlayPause", "Previous"}));
}

TEST_F(AccessibilityBusTest, ThePairingWindowsValuesAreReadAndItsQrCodeIsAnImage)
{
    // The phone link is switched on through the settings file, so the pairing button is there
    // without a trip through the settings window.
    ASSERT_NO_FATAL_FAILURE(startProgram("phoneLink=true\n"));
    probe.movePointer(QPoint(960, 10));
    ASSERT_TRUE(pressWhenThere(QStringLiteral("Pair phone")));

    const std::optional<AtspiRef> qr = whenThere(named(QStringLiteral("Pairing QR code")));
    ASSERT_TRUE(qr);
    EXPECT_EQ(client->role(*qr), kImageRole);

    // Qt's labels carry no text interface: their name is what a screen reader says, so a value's name is
    // its own text, and the row's title is the label it is related to.
    struct Case {
        const char* title;
        // The value is found by its own text, and the title is then checked through the relation.
        // Searching for the title would find the label and not the value.
        std::function<bool(const QString&)> value;
    };
    const Case cases[] = {
        {"Status",
         [](const QString& name) {
             // Either outcome is accepted, since the port may be taken on the machine that runs
             // the test. What counts here is how the text is exposed.
             return name.startsWith(QLatin1String("Listening on port ")) || name.startsWith(QLatin1String("Failed: "));
         }},
        {"Paired phone", named(QStringLiteral("Not seen yet"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const std::optional<AtspiRef> value = whenThere(c.value);
        ASSERT_TRUE(value);
        EXPECT_EQ(client->role(*value), kLabelRole);
        EXPECT_FALSE(client->hasText(*value));
        // Exactly one related element is expected, and it must be the title of this row.
        EXPECT_EQ(client->related(*value, kLabelledBy), QStringList{QString::fromLatin1(c.title)});
    }
}

TEST_F(AccessibilityBusTest, TheMusicStripIsOneElementAndTheArtworkIsLeftOut)
{
    test::TestPlayer player(QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS")), "atspistrip",
        {test::TestPlayer::track("Strip song", {"Ann"}, 200'000'000)});
    ASSERT_TRUE(player.isOnBus());
    player.setStatus(QStringLiteral("Playing"));
    ASSERT_NO_FATAL_FAILURE(startProgram());
    // Looked up while the notch is still closed, since the pointer has not been moved to it yet.
    const std::optional<AtspiRef> strip = whenThere(named(QStringLiteral("Playing: Strip song")));
    ASSERT_TRUE(strip);
    EXPECT_TRUE(client->children(*strip).isEmpty());

    // Open, the Home tab's column lists the track's texts and buttons, and no picture without a name.
    probe.movePointer(QPoint(960, 10));
    ASSERT_TRUE(pressWhenThere(QStringLiteral("Home")));
    const std::optional<AtspiRef> title = whenThere(named(QStringLiteral("Strip song")));
    ASSERT_TRUE(title);
    // The column has no name to look for, so it is reached from the title, which must be its
    // direct child.
    const std::optional<AtspiRef> column = client->parent(*title);
    ASSERT_TRUE(column);
    const QList<AtspiRef> parts = client->children(*column);
    EXPECT_GE(parts.size(), 3);
    // A picture without a name cannot be searched for, so the parts are told apart by size.
    // Extents that cannot be read count as an empty rectangle and do not match.
    for (const AtspiRef& part : parts)
        EXPECT_NE(client->extents(part).value_or(QRect()).size(), QSize(112, 112)) << client->name(part).toStdString();
}

TEST_F(AccessibilityBusTest, ASigtermRightAfterAChangeQuitsLikeQuitAndKeepsTheChange)
{
    // A logout ends the session's programs with SIGTERM, often within the moment a change waits to be written.
    ASSERT_NO_FATAL_FAILURE(startProgram());
    probe.movePointer(QPoint(960, 10));
    ASSERT_TRUE(pressWhenThere(QStringLiteral("Settings")));
    probe.restPointer(QPoint(960, 800));
    ASSERT_TRUE(pressWhenThere(QStringLiteral("Notch")));
    ASSERT_TRUE(pressWhenThere(QStringLiteral("Quick notes")));
    // Sent right after the press, with no pause, so the change may not have been written yet. The
    // program has to write it on its way out.
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(10'000));
    // A process ended by an unhandled SIGTERM is reported as CrashExit, so this shows that the
    // signal was handled and led to a normal end.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    const QSettings stored(home.filePath(QStringLiteral(".config/Quorvel/KovraMonitor.conf")), QSettings::IniFormat);
    // Compared as text because a missing key would read as an empty string, while toBool() would
    // turn it into false and hide that nothing was stored.
    EXPECT_EQ(stored.value(QStringLiteral("showNotes")).toString(), QStringLiteral("false"));
}

// Uses real pointer clicks and reads the QR code from the screen, so it checks what a phone's
// camera would see against the key in the file, both before and after the key is replaced.
TEST_F(AccessibilityBusTest, ANewKeyAfterOtherSettingsChangedIsTheKeyTheShownQrCodeCarries)
{
    ASSERT_NO_FATAL_FAILURE(startProgram());
    probe.movePointer(QPoint(960, 10));
    // The pauses between clicks let the windows come to rest. clickWhenThere() reads an element's
    // place once, and a click on something still moving would miss it.
    test::waitFor([] { return false; }, 1s);
    ASSERT_TRUE(clickWhenThere(QStringLiteral("Settings")));
    test::waitFor([] { return false; }, 1s);
    // The offset puts the click near the left edge of the element, 8 pixels in and 10 down, where
    // its centre could lie beyond the part that reacts.
    ASSERT_TRUE(clickWhenThere(QStringLiteral("Launch at login"), QPoint(8, 10)));
    test::waitFor([] { return false; }, 1s);
    ASSERT_TRUE(clickWhenThere(QStringLiteral("Notch")));
    test::waitFor([] { return false; }, 1s);
    ASSERT_TRUE(clickWhenThere(QStringLiteral("Quick notes"), QPoint(8, 10)));
    test::waitFor([] { return false; }, 1s);
    ASSERT_TRUE(clickWhenThere(QStringLiteral("Phone link")));
    test::waitFor([] { return false; }, 1s);
    ASSERT_TRUE(clickWhenThere(QStringLiteral("Allow my paired phone to connect"), QPoint(8, 10)));
    const QString keyFile = home.filePath(QStringLiteral(".local/share/Quorvel/phone.key"));
    // Gives the key in the form the QR code uses, URL-safe Base64 without padding, so the two can
    // be compared as text. A file that is not there yet gives an empty string.
    auto keyText = [&] {
        QFile file(keyFile);
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromLatin1(file.readAll().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    };
    // The key the screen's QR code carries, decoded by zbarimg.
    auto shownKey = [&] {
        // The screen is brought up to date before it is grabbed, otherwise the picture could still
        // show the previous code.
        test::X11Probe::syncQt();
        const QString png = home.filePath(QStringLiteral("screen.png"));
        test::grabScreen(QRect(0, 0, 1920, 1080)).save(png);
        QProcess zbar;
        zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), png});
        if (!zbar.waitForFinished(30'000))
            return QString();
        // Takes the value of the k parameter out of the decoded address, wherever it stands among
        // the parameters. The characters allowed are those of URL-safe Base64, so the match ends
        // at the next parameter.
        const QRegularExpressionMatch key =
            QRegularExpression(QStringLiteral("[?&]k=([A-Za-z0-9_-]+)")).match(QString::fromUtf8(zbar.readAll()));
        return key.hasMatch() ? key.captured(1) : QString();
    };
    QString first;
    // Both helpers return an empty string when they fail. Without the check for emptiness, a
    // missing key file and an unreadable code would count as equal.
    ASSERT_TRUE(test::waitFor([&] { return !(first = keyText()).isEmpty() && shownKey() == first; }, 30s));
    // The settings file is written once changes rest.
    EXPECT_TRUE(test::waitFor([&] {
        const QSettings stored(home.filePath(QStringLiteral(".config/Quorvel/KovraMonitor.conf")), QSettings::IniFormat);
        return stored.value(QStringLiteral("showNotes")) == QVariant(false) && stored.value(QStringLiteral("phoneLink")).toBool();
    }, 10s));
    EXPECT_TRUE(QFile::exists(home.filePath(QStringLiteral(".config/autostart/kovra-monitor.desktop"))));
    // Six seconds in which nothing is changed, so the new key is the only change under way when
    // its button is clicked.
    test::waitFor([] { return false; }, 6s);

    ASSERT_TRUE(clickWhenThere(QStringLiteral("New key (unpair all)")));
    QString second, shown;
    // The file is waited for first: it must hold a key that differs from the old one before the
    // screen is compared with it.
    EXPECT_TRUE(test::waitFor([&] { return !(second = keyText()).isEmpty() && second != first; }, 10s));
    // Keeps the last key read from the screen, so that a failure message can tell whether the old
    // key, another one or none was shown.
    EXPECT_TRUE(test::waitFor([&] { return (shown = shownKey()) == second; }, 5s))
        << "shown " << shown.toStdString() << ", old " << first.toStdString() << ", new " << second.toStdString();
}

}  // namespace
}  // namespace kovra
