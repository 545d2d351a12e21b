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

}  // namespace
}  // namespace kovra

Q_DECLARE_METATYPE(kovra::AtspiRef)

namespace kovra {
namespace {

// A plain AT-SPI client: walks the tree of every registered program and presses elements by name.
class AtspiClient {
public:
    explicit AtspiClient(const QString& address)
        : m_bus(QDBusConnection::connectToBus(address, QStringLiteral("kovra-atspi-client")))
    {
        qDBusRegisterMetaType<AtspiRef>();
        qDBusRegisterMetaType<QList<AtspiRef>>();
    }
    ~AtspiClient() { QDBusConnection::disconnectFromBus(QStringLiteral("kovra-atspi-client")); }

    bool isConnected() const { return m_bus.isConnected(); }

    QList<AtspiRef> children(const AtspiRef& ref)
    {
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
        call << QStringLiteral("org.a11y.atspi.Accessible") << QStringLiteral("Name");
        const QDBusReply<QDBusVariant> reply = m_bus.call(call, QDBus::Block, 10'000);
        return reply.isValid() ? reply.value().variant().toString() : QString();
    }

    // The first element, depth first from the registry, whose name passes `matches`.
    std::optional<AtspiRef> find(const std::function<bool(const QString&)>& matches)
    {
        const AtspiRef registry{QStringLiteral("org.a11y.atspi.Registry"),
                                QDBusObjectPath(QStringLiteral("/org/a11y/atspi/accessible/root"))};
        return search(registry, matches, 0);
    }

    std::optional<AtspiRef> find(const QString& name)
    {
        return find([&](const QString& candidate) { return candidate == name; });
    }

    bool press(const AtspiRef& ref)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(ref.service, ref.path.path(),
                                                           QStringLiteral("org.a11y.atspi.Action"),
                                                           QStringLiteral("DoAction"));
        call << 0;
        const QDBusReply<bool> reply = m_bus.call(call, QDBus::Block, 10'000);
        return reply.isValid() && reply.value();
    }

    std::optional<QRect> extents(const AtspiRef& ref)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(ref.service, ref.path.path(),
                                                           QStringLiteral("org.a11y.atspi.Component"),
                                                           QStringLiteral("GetExtents"));
        call << quint32(0);
        const QDBusMessage reply = m_bus.call(call, QDBus::Block, 10'000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return std::nullopt;
        const QDBusArgument argument = reply.arguments().at(0).value<QDBusArgument>();
        int x = 0, y = 0, w = 0, h = 0;
        argument.beginStructure();
        argument >> x >> y >> w >> h;
        argument.endStructure();
        return QRect(x, y, w, h);
    }

private:
    std::optional<AtspiRef> search(const AtspiRef& ref, const std::function<bool(const QString&)>& matches,
                                   int depth)
    {
        if (depth > 40)
            return std::nullopt;
        if (depth > 0 && matches(name(ref)))
            return ref;
        for (const AtspiRef& child : children(ref))
            if (std::optional<AtspiRef> found = search(child, matches, depth + 1))
                return found;
        return std::nullopt;
    }

    QDBusConnection m_bus;
};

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
            program.terminate();
            if (!program.waitForFinished(10'000))
                program.kill();
            program.waitForFinished(10'000);
        }
        probe.restPointer(QPoint(960, 800));
    }

    // The program in a home of its own, with a short hover delay and the bridge always on, and a client on
    // this session's accessibility bus (started on demand by the session bus) that sees it.
    void startProgram()
    {
        const QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"),
            QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
        const QDBusReply<QString> address = QDBusConnection::sessionBus().call(ask, QDBus::Block, 30'000);
        ASSERT_TRUE(address.isValid()) << address.error().message().toStdString();
        client = std::make_unique<AtspiClient>(address.value());
        ASSERT_TRUE(client->isConnected());

        const QString config = home.filePath(QStringLiteral(".config/Quorvel"));
        ASSERT_TRUE(QDir().mkpath(config));
        QFile settings(config + QStringLiteral("/KovraMonitor.conf"));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write("[General]\nhoverDelay=0.05\n");
        settings.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral(".cache")));
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        environment.remove(QStringLiteral("KOVRA_HELPER_DIR"));
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        probe.restPointer(QPoint(960, 800));
        program.start(QStringLiteral(KOVRA_MONITOR_BINARY), {});
        ASSERT_TRUE(program.waitForStarted(10'000));
        ASSERT_TRUE(test::waitFor([&] { return client->find(QStringLiteral("Quit")).has_value(); }, 60s));
    }

    bool pressWhenThere(const QString& name)
    {
        std::optional<AtspiRef> element;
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

    static std::function<bool(const QString&)> named(const QString& name)
    {
        return [name](const QString& candidate) { return candidate == name; };
    }

    QTemporaryDir home;
    QProcess program;
    test::X11Probe probe;
    std::unique_ptr<AtspiClient> client;
};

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
    ASSERT_TRUE(appears(named(QStringLiteral("Short break, 05:00 left"))));
    EXPECT_TRUE(appears(named(QStringLiteral("Round 2 of 4"))));
}

TEST_F(AccessibilityBusTest, TheNowPlayingButtonsArePressedOverTheAccessibilityBusByTheirNames)
{
    // A real MPRIS player on this session's bus, playing the first of two songs.
    test::TestPlayer player(QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS")), "atspi",
        {test::TestPlayer::track("First song", {"Ann"}, 200'000'000),
         test::TestPlayer::track("Second song", {"Bo"}, 125'000'000)});
    ASSERT_TRUE(player.isOnBus());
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
    ASSERT_TRUE(appears(named(QStringLiteral("Play"))));

    ASSERT_TRUE(pressWhenThere(QStringLiteral("Previous")));
    ASSERT_TRUE(test::waitFor([&] { return player.trackIndex() == 0; }, 30s));
    EXPECT_EQ(player.commands(), (QStringList{"Next", "PlayPause", "Previous"}));
}

TEST_F(AccessibilityBusTest, ANewKeyAfterOtherSettingsChangedIsTheKeyTheShownQrCodeCarries)
{
    ASSERT_NO_FATAL_FAILURE(startProgram());
    probe.movePointer(QPoint(960, 10));
    test::waitFor([] { return false; }, 1s);
    ASSERT_TRUE(clickWhenThere(QStringLiteral("Settings")));
    test::waitFor([] { return false; }, 1s);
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
    auto keyText = [&] {
        QFile file(keyFile);
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromLatin1(file.readAll().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    };
    // The key the screen's QR code carries, decoded by zbarimg.
    auto shownKey = [&] {
        test::X11Probe::syncQt();
        const QString png = home.filePath(QStringLiteral("screen.png"));
        test::grabScreen(QRect(0, 0, 1920, 1080)).save(png);
        QProcess zbar;
        zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), png});
        if (!zbar.waitForFinished(30'000))
            return QString();
        const QRegularExpressionMatch key =
            QRegularExpression(QStringLiteral("[?&]k=([A-Za-z0-9_-]+)")).match(QString::fromUtf8(zbar.readAll()));
        return key.hasMatch() ? key.captured(1) : QString();
    };
    QString first;
    ASSERT_TRUE(test::waitFor([&] { return !(first = keyText()).isEmpty() && shownKey() == first; }, 30s));
    const QSettings stored(home.filePath(QStringLiteral(".config/Quorvel/KovraMonitor.conf")), QSettings::IniFormat);
    EXPECT_FALSE(stored.value(QStringLiteral("showNotes")).toBool());
    EXPECT_TRUE(stored.value(QStringLiteral("phoneLink")).toBool());
    EXPECT_TRUE(QFile::exists(home.filePath(QStringLiteral(".config/autostart/kovra-monitor.desktop"))));
    test::waitFor([] { return false; }, 6s);

    ASSERT_TRUE(clickWhenThere(QStringLiteral("New key (unpair all)")));
    QString second, shown;
    EXPECT_TRUE(test::waitFor([&] { return !(second = keyText()).isEmpty() && second != first; }, 10s));
    EXPECT_TRUE(test::waitFor([&] { return (shown = shownKey()) == second; }, 5s))
        << "shown " << shown.toStdString() << ", old " << first.toStdString() << ", new " << second.toStdString();
}

}  // namespace
}  // namespace kovra
