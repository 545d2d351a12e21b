/*
 * Looks for services by environment variable or socket file only, without contacting them, so a
 * stale address still counts as present.
 */
#include "Services.h"

#include <QFile>

#include <cstdlib>

namespace kovra::test {

bool servicesRequired()
{
    // Being set is enough, even to an empty value, unlike the addresses below.
    return qEnvironmentVariableIsSet("KOVRA_TEST_SERVICES");
}

QString missingDisplay()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return QStringLiteral("no X display (DISPLAY unset)");
    return {};
}

QString missingSessionBus()
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return QStringLiteral("no session bus (DBUS_SESSION_BUS_ADDRESS unset)");
    return {};
}

QString missingAvahi()
{
    if (!QFile::exists(QStringLiteral("/run/avahi-daemon/socket")))
        return QStringLiteral("no avahi-daemon (/run/avahi-daemon/socket absent)");
    return {};
}

}  // namespace kovra::test
