#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace kovra {

// The keys of a now-playing info dictionary, as every source fills it.
namespace MediaInfoKey {
inline const QString title = QStringLiteral("kMRMediaRemoteNowPlayingInfoTitle");
inline const QString artist = QStringLiteral("kMRMediaRemoteNowPlayingInfoArtist");
inline const QString playbackRate = QStringLiteral("kMRMediaRemoteNowPlayingInfoPlaybackRate");
inline const QString duration = QStringLiteral("kMRMediaRemoteNowPlayingInfoDuration");
inline const QString elapsedTime = QStringLiteral("kMRMediaRemoteNowPlayingInfoElapsedTime");
inline const QString timestamp = QStringLiteral("kMRMediaRemoteNowPlayingInfoTimestamp");
inline const QString artworkData = QStringLiteral("kMRMediaRemoteNowPlayingInfoArtworkData");
inline const QString assetURL = QStringLiteral("kMRMediaRemoteNowPlayingInfoAssetURL");
// A cover-art file on this machine named by the player (a local path, never a remote address).
inline const QString artworkFile = QStringLiteral("kovraArtworkFile");
}  // namespace MediaInfoKey

// The application that plays, as the desktop names and draws it.
struct RunningApplication {
    QString name;
    QImage icon;  // null without one
};

// One answer of a now-playing source: the playing application's process id (0: none), the info
// dictionary and, when the source knows it, the application.
struct MediaReading {
    qint32 pid = 0;
    QVariantMap info;
    std::optional<RunningApplication> application;
};

// The desktop's now-playing service (MPRIS players on the session bus), behind a narrow interface.
// Everything runs on the main thread and nothing waits for a player.
class MediaRemote : public QObject {
    Q_OBJECT
public:
    enum class Command { toggle, next, previous };
    // The word the now-playing helper takes on its input: "toggle", "next", "prev".
    static QByteArray helperWord(Command command);

    using QObject::QObject;

    // Whether the service can be asked at all.
    virtual bool isAvailable() const = 0;
    // Calls `done` once on the main thread with the current reading, before returning or later.
    virtual void read(std::function<void(const MediaReading&)> done) = 0;
    // Hands the command to the player that is read; no answer is awaited.
    virtual void send(Command command) = 0;

signals:
    // A player reported a change (a track, a pause, a seek, a player coming or going).
    void didChange();
};

}  // namespace kovra
