#pragma once

#include "system/MediaRemote.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDateTime>
#include <QMap>
#include <QTimer>

#include <functional>
#include <optional>

namespace kovra {

// Now playing from the MPRIS players on a D-Bus connection: every org.mpris.MediaPlayer2.* name,
// followed as names come and go, with each player's status, metadata, rate and position kept current
// from its PropertiesChanged and Seeked signals. Readings are answered from what is kept, so a player
// that answers late or never cannot hold anything up; every call is asynchronous with a time limit.
class MprisMediaRemote : public MediaRemote {
    Q_OBJECT
public:
    static constexpr int kCallTimeoutMs = 1500;

    explicit MprisMediaRemote(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    bool isAvailable() const override;
    // The first reading waits for the players present at start to answer (within the time limit).
    void read(std::function<void(const MediaReading&)> done) override;
    void send(Command command) override;

    // The players' bus names, and the one read now.
    QStringList players() const { return m_players.keys(); }
    std::optional<QString> chosenPlayer() const;

private slots:
    void onNameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);
    void onPropertiesChanged(const QDBusMessage& message);
    void onSeeked(const QDBusMessage& message);

private:
    struct Player {
        QString owner;
        qint32 pid = 0;
        QString identity;
        QString desktopEntry;
        std::optional<QImage> icon;
        QString status;
        QVariantMap metadata;
        double rate = 1;
        std::optional<double> position;  // seconds, at positionAt
        QDateTime positionAt;
        qint64 playingSince = 0;
        qint64 lastActive = 0;
        int pendingCalls = 0;
        bool isPositionPending = false;
    };

    void addPlayer(const QString& name, const QString& owner);
    void applyPlayerProperties(const QString& name, const QVariantMap& properties);
    void applyRootProperties(const QString& name, const QVariantMap& properties);
    void requestPosition(const QString& name);
    void call(const QString& service, const QString& path, const QString& interface, const QString& method,
              const QVariantList& arguments, std::function<void(const QDBusMessage&)> onReply);
    void callPlayer(const QString& name, const QString& interface, const QString& method,
                    const QVariantList& arguments, std::function<void(Player&, const QDBusMessage&)> onReply);
    QString playerOwnedBy(const QString& owner) const;
    void finishDiscovery();
    MediaReading readingOf(Player& player, const QString& name);

    QDBusConnection m_bus;
    QMap<QString, Player> m_players;
    qint64 m_clock = 0;
    bool m_isDiscovering = false;
    QList<std::function<void(const MediaReading&)>> m_waiting;
    QTimer m_discoveryLimit;
};

}  // namespace kovra
