/*
 * Turns Qt's interface list into the program's own records, dropping what is down and asking sysfs
 * whether hardware backs the rest; nothing is cached.
 */
#include "system/NetworkInterfaces.h"

#include <QFileInfo>
#include <QNetworkInterface>

namespace kovra {

QList<NetworkInterface> upInterfaces()
{
    QList<NetworkInterface> interfaces;
    for (const QNetworkInterface& found : QNetworkInterface::allInterfaces()) {
        if (!(found.flags() & QNetworkInterface::IsUp))
            continue;
        NetworkInterface interface;
        interface.name = found.name();
        // Bridges, tunnels and veth pairs have no device behind them.
        interface.isPhysical = QFileInfo::exists(QStringLiteral("/sys/class/net/%1/device").arg(found.name()));
        // An interface without addresses is still listed, with an empty list.
        for (const QNetworkAddressEntry& entry : found.addressEntries())
            interface.addresses.append({entry.ip(), entry.prefixLength()});
        interfaces.append(std::move(interface));
    }
    return interfaces;
}

}  // namespace kovra
