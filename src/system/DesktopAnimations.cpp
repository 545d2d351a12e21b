/*
 * Two independent switches feed one reduce-motion answer. The KDE factor is read once in the
 * constructor, while the GNOME key arrives later, from an asynchronous portal read and from change
 * signals. Both portal paths unwrap the value, accept only a bool and end in setGnomeOff, which
 * emits changed() when the combined answer flips.
 */
#include "system/DesktopAnimations.h"

#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QSettings>
#include <QStandardPaths>

namespace kovra {

namespace {

const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kNamespace = QStringLiteral("org.gnome.desktop.interface");
const QString kKey = QStringLiteral("enable-animations");

// The portal wraps the value in one variant, older versions in two.
QVariant unwrapped(QVariant value)
{
    // The bound stops at three layers, so deeper nesting comes back still wrapped and fails the
    // callers' bool test. A variant holding a variant holding false takes two passes.
    for (int depth = 0; depth < 3 && value.userType() == qMetaTypeId<QDBusVariant>(); ++depth)
        value = value.value<QDBusVariant>().variant();
    return value;
}

}  // namespace

DesktopAnimations& DesktopAnimations::shared()
{
    // Allocated once and never deleted, so no destructor touches the bus during static teardown at
    // exit.
    static DesktopAnimations* instance = new DesktopAnimations(
        QDBusConnection::sessionBus(),
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/kdeglobals"));
    return *instance;
}

bool DesktopAnimations::isKdeAnimationOff(const QString& kdeGlobalsPath)
{
    const QSettings globals(kdeGlobalsPath, QSettings::IniFormat);
    bool isNumber = false;
    // A missing or non-numeric factor also converts to 0; isNumber keeps that from reading as
    // animations off.
    const double factor = globals.value(QStringLiteral("KDE/AnimationDurationFactor")).toDouble(&isNumber);
    return isNumber && factor == 0;
}

DesktopAnimations::DesktopAnimations(QDBusConnection bus, const QString& kdeGlobalsPath, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)), m_isKdeOff(isKdeAnimationOff(kdeGlobalsPath))
{
    if (!m_bus.isConnected())
        return;
    // Subscribed before the read is sent, so a change made between the two is not missed.
    m_bus.connect(kPortal, kPortalPath, kSettings, QStringLiteral("SettingChanged"), this,
                  SLOT(onSettingChanged(QDBusMessage)));
    QDBusMessage read = QDBusMessage::createMethodCall(kPortal, kPortalPath, kSettings, QStringLiteral("Read"));
    read.setArguments({kNamespace, kKey});
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(read, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return;
        const QVariant value = unwrapped(reply.arguments().first());
        // toBool() on some other type could yield false and wrongly switch motion off, so the type
        // is tested first.
        if (value.typeId() == QMetaType::Bool)
            setGnomeOff(!value.toBool());
    });
}

void DesktopAnimations::onSettingChanged(const QDBusMessage& message)
{
    const QVariantList arguments = message.arguments();
    if (arguments.size() < 3 || arguments[0].toString() != kNamespace || arguments[1].toString() != kKey)
        return;
    const QVariant value = unwrapped(arguments[2]);
    if (value.typeId() == QMetaType::Bool)
        setGnomeOff(!value.toBool());
}

void DesktopAnimations::setGnomeOff(bool off)
{
    // Compares the combined answer, not the flag: with KDE's factor at 0, a GNOME change emits
    // nothing.
    const bool before = reduceMotion();
    m_isGnomeOff = off;
    if (before != reduceMotion())
        emit changed();
}

}  // namespace kovra
