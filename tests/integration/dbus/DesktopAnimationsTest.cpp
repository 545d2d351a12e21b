// The desktop's reduced-motion setting as GNOME publishes it, through the desktop portal on a real
// session bus, reaching the notch's music strip.
#include "system/DesktopAnimations.h"

#include "core/Settings.h"
#include "model/Monitor.h"
#include "ui/notch/MusicBars.h"
#include "ui/notch/MusicStrip.h"

#include "FakePasteboard.h"
#include "PrivateBus.h"
#include "QuietMonitor.h"
#include "Services.h"
#include "WaitFor.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kovra {
namespace {

using namespace std::chrono_literals;

const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettings = QStringLiteral("org.freedesktop.portal.Settings");
// handleMessage matches this namespace and key, and setAnimations sends them, so a read and a
// change notice name the same setting.
const QString kNamespace = QStringLiteral("org.gnome.desktop.interface");
const QString kKey = QStringLiteral("enable-animations");

// The portal's settings, holding only GNOME's animation switch. A double: the real portal reads GNOME's
// settings through dconf and a desktop session, which the test namespace has not.
class TestPortal : public QDBusVirtualObject {
public:
    // The object is registered before the name, so a client that sees the name can already reach
    // the path. SingleNode limits the object to kPath itself, without the paths below it.
    explicit TestPortal(QDBusConnection bus) : m_bus(std::move(bus))
    {
        m_bus.registerVirtualObject(kPath, this, QDBusConnection::SingleNode);
        m_isOnBus = m_bus.registerService(kPortal);
    }
    ~TestPortal() override
    {
        m_bus.unregisterObject(kPath);
        m_bus.unregisterService(kPortal);
    }

    bool isOnBus() const { return m_isOnBus; }

    // Stores the value before announcing it, so a Read that follows the signal gets the same
    // answer.
    void setAnimations(bool enabled)
    {
        m_enabled = enabled;
        QDBusMessage changed = QDBusMessage::createSignal(kPath, kSettings, QStringLiteral("SettingChanged"));
        // The signal carries its value in one variant, as the "v" in its signature asks; a bare
        // bool would be sent as type "b". Read's reply has one layer more.
        changed << kNamespace << kKey << QVariant::fromValue(QDBusVariant(enabled));
        m_bus.send(changed);
    }

    QString introspect(const QString&) const override
    {
        // A virtual object has no slots or signals for QtDBus to describe, so the interface is
        // written by hand and has to agree with what handleMessage accepts and setAnimations
        // sends.
        return QStringLiteral(R"(<interface name="org.freedesktop.portal.Settings">
  <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
  <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
</interface>)");
    }

    // True means a reply, possibly an error, has been sent; false leaves the message to QtDBus. A
    // Read for another setting is therefore answered with NotFound and still returns true.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != kSettings || message.member() != QLatin1String("Read"))
            return false;
        const QVariantList arguments = message.arguments();
        // The count is tested first, so a call with fewer than two arguments gets the error reply
        // instead of an index out of range.
        if (arguments.size() != 2 || arguments[0].toString() != kNamespace || arguments[1].toString() != kKey) {
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                                                     QStringLiteral("Requested setting not found")));
            return true;
        }
        // The portal's Read wraps the value in a second variant.
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(m_enabled))))));
        return true;
    }

private:
    QDBusConnection m_bus;
    bool m_isOnBus = false;
    bool m_enabled = true;
};

TEST(DesktopAnimationsTest, GnomesAnimationSwitchStopsAndRestartsTheMusicStripsBars)
{
    test::PrivateBus bus;
    ASSERT_TRUE(bus.isRunning());
    TestPortal portal(bus.connect(QStringLiteral("portal")));
    ASSERT_TRUE(portal.isOnBus());
    // The switch starts out on, so it is turned off before DesktopAnimations exists: the first
    // wait is about the state found at the start, not a later change.
    portal.setAnimations(false);

    QTemporaryDir dir;
    // The reader has a connection of its own, so its calls cross the bus. The portal answers on
    // this thread, so the waits must keep the event loop running.
    DesktopAnimations animations(bus.connect(QStringLiteral("desktop-animations")), dir.filePath("kdeglobals"));
    // What the portal holds when asked, before any change is announced.
    ASSERT_TRUE(test::waitFor([&] { return animations.reduceMotion(); }, 10s));

    Settings store{dir.filePath("KovraMonitor.conf")};
    Monitor monitor(store, test::quietMonitorOptions(nullptr, std::make_shared<test::FakePasteboard>()));
    // Declared after the monitor and the animations it is given, so it is destroyed before both.
    MusicStrip strip(monitor, animations, 200, 32);
    strip.show();
    EXPECT_FALSE(strip.bars()->isAnimated());
    // With motion reduced the four bars stand at fixed, uneven heights.
    EXPECT_EQ(strip.bars()->heights(), (QList<double>{7, 12, 9, 14}));

    portal.setAnimations(true);
    ASSERT_TRUE(test::waitFor([&] { return strip.bars()->isAnimated(); }, 10s));
    // Checked without another wait: by the time the bars count as animated, they must be running
    // as well. The same holds for stopping below.
    EXPECT_TRUE(strip.bars()->isRunning());

    portal.setAnimations(false);
    ASSERT_TRUE(test::waitFor([&] { return !strip.bars()->isAnimated(); }, 10s));
    EXPECT_FALSE(strip.bars()->isRunning());
}

}  // namespace
}  // namespace kovra
