#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

namespace kovra {

// An address of one of this machine's interfaces, with the length of its network prefix.
struct InterfaceAddress {
    QHostAddress ip;
    int prefixLength = -1;  // -1 when the system gave none
};

// One network interface that is up.
struct NetworkInterface {
    QString name;
    // Backed by a network card (Ethernet, Wi-Fi), as opposed to a bridge, a tunnel or a virtual pair.
    bool isPhysical = false;
    QList<InterfaceAddress> addresses;
};

// The interfaces that are up, in the system's order. On Linux, Qt's list, with a card told by its device
// link under /sys/class/net. Safe to call from any thread.
QList<NetworkInterface> upInterfaces();

}  // namespace kovra
