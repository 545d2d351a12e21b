/*
 * Translates Qt's process-wide network information into the watcher's online state, medium name
 * and change signal. The backend is loaded at most once and shared, so each query fetches the
 * instance again, and m_watching decides whether this object still answers from it.
 */
#include "system/QtNetworkWatcher.h"

#include <QNetworkInformation>

namespace kovra {

QtNetworkWatcher::QtNetworkWatcher(QObject* parent)
    : NetworkWatcher(parent)
{
    if (!QNetworkInformation::instance())
        QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    if (QNetworkInformation* information = QNetworkInformation::instance()) {
        m_watching = true;
        // Signals are chained to the watcher's own signal without their arguments; listeners ask
        // for the new state themselves.
        connect(information, &QNetworkInformation::reachabilityChanged, this, &NetworkWatcher::changed);
        connect(information, &QNetworkInformation::transportMediumChanged, this, &NetworkWatcher::changed);
    }
}

std::optional<bool> QtNetworkWatcher::isOnline() const
{
    const QNetworkInformation* information = QNetworkInformation::instance();
    if (!m_watching || !information || information->reachability() == QNetworkInformation::Reachability::Unknown)
        return std::nullopt;
    // Anything known short of Disconnected counts as online, so a network that reaches only local
    // hosts gives true.
    return information->reachability() != QNetworkInformation::Reachability::Disconnected;
}

QString QtNetworkWatcher::description() const
{
    const QNetworkInformation* information = QNetworkInformation::instance();
    if (!m_watching || !information)
        return {};
    switch (information->transportMedium()) {
    case QNetworkInformation::TransportMedium::Ethernet: return QStringLiteral("Ethernet");
    case QNetworkInformation::TransportMedium::Cellular: return QStringLiteral("Cellular");
    case QNetworkInformation::TransportMedium::WiFi: return QStringLiteral("WiFi");
    case QNetworkInformation::TransportMedium::Bluetooth: return QStringLiteral("Bluetooth");
    default: return {};
    }
}

void QtNetworkWatcher::cancel()
{
    // Only this object's connections are cut, as the instance belongs to Qt; afterwards the state
    // reads as unknown and the description as empty.
    if (QNetworkInformation* information = QNetworkInformation::instance())
        disconnect(information, nullptr, this, nullptr);
    m_watching = false;
}

}  // namespace kovra
