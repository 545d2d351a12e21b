#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace kovra::test {

// A small MPRIS player on a connection of its own: org.mpris.MediaPlayer2.<name> with a playlist of
// tracks, PlaybackStatus, Metadata, Position and Rate, PlayPause/Play/Pause/Next/Previous, and the
// PropertiesChanged and Seeked signals. It can also vanish from the bus or stop answering altogether.
class TestPlayer : public QDBusVirtualObject {
public:
    struct Track {
        QVariantMap metadata;  // sent as it is, so a test can send wrong types
    };
    static Track track(const QString& title, const QStringList& artists, qint64 lengthMicros,
                       const QString& artUrl = {}, const QString& url = {});

    TestPlayer(const QString& busAddress, const QString& name, QList<Track> tracks);
    ~TestPlayer() override;

    bool isOnBus() const { return m_isOnBus; }
    QString busName() const { return QStringLiteral("org.mpris.MediaPlayer2.") + m_name; }

    QString status() const { return m_status; }
    int trackIndex() const { return m_index; }
    QStringList commands() const { return m_commands; }

    void setStatus(const QString& status);
    void setTrack(int index);
    void setPosition(qint64 micros, bool announce);
    void setMetadata(const QVariantMap& metadata);
    // Stops answering every call (replies never come); signals stop too.
    void hang() { m_isHanging = true; }
    // Leaves the bus as a player that quits.
    void vanish();

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    QVariantMap playerProperties() const;
    QVariantMap rootProperties() const;
    void changed(const QString& interface, const QVariantMap& properties);

    QString m_connectionName;
    QDBusConnection m_bus;
    QString m_name;
    QList<Track> m_tracks;
    int m_index = 0;
    QString m_status = QStringLiteral("Stopped");
    qint64 m_position = 0;
    bool m_isOnBus = false;
    bool m_isHanging = false;
    QStringList m_commands;
};

}  // namespace kovra::test
