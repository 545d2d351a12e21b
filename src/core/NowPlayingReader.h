#pragma once

#include "core/NowPlaying.h"
#include "system/MediaRemote.h"

#include <QObject>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace kovra {

class NowPlayingHelper;

// Tells the model which track plays and in which application, and sends the transport commands. Two
// sources: the desktop's now-playing service (`MediaRemote`) and the now-playing helper. Which one
// serves is decided once per run, at the service's first answer; a helper that cannot be launched, or
// that went down, hands back to the service for good. Main thread only; every answer comes back on
// the main thread and no call waits for a player.
class NowPlayingReader : public QObject {
    Q_OBJECT
public:
    enum class Source { service, helper };
    using Done = std::function<void(std::optional<NowPlaying>)>;

    // `helperOffered`: the desktop offers the helper even when the service names no player.
    NowPlayingReader(std::shared_ptr<MediaRemote> service, std::shared_ptr<NowPlayingHelper> helper,
                     bool helperOffered, QObject* parent = nullptr);
    ~NowPlayingReader() override;

    // Reads now playing; `done` runs exactly once on the main thread, before this returns or later.
    void fetch(const std::optional<NowPlaying>& previous, Done done);
    void send(MediaRemote::Command command);
    // Absent until the first answer of the service decided it.
    std::optional<Source> source() const { return m_source; }

    // The record an info dictionary describes, or none when nothing can be named. Artwork is only
    // carried over from `previous` for the same title and artist; new artwork is loaded by fetch().
    static std::optional<NowPlaying> parse(const QVariantMap& info, const std::optional<QString>& appName,
                                           const std::optional<NowPlaying>& previous);
    // The local file the track plays from, or none.
    static std::optional<QUrl> fileURL(const QVariantMap& info);
    // The choice made at the first answer: entries mean the service; none, with a playing process or
    // with the helper offered, mean the helper is tried.
    static Source decide(bool hasEntries, qint32 pid, bool helperOffered);
    // Parses a stopped local movie once; whether that gave the record it should.
    static bool selfCheck();

    // Decodes an image off the main thread with Qt's allocation limit, scaled down to at most `maxPixels`
    // on its longer side. Null when the bytes are no image.
    static QImage decodeArtwork(const QByteArray& bytes, int maxPixels = 320);
    // The freedesktop thumbnail cache entry of a local file, if one exists.
    static QString cachedThumbnailPath(const QString& filePath);

signals:
    // The helper or a player reported a change.
    void didChange();

private:
    void fallBackIfHelperIsDown();
    void finish(const MediaReading& reading, const std::optional<NowPlaying>& previous, Done done);

    std::shared_ptr<MediaRemote> m_service;
    std::shared_ptr<NowPlayingHelper> m_helper;
    bool m_helperOffered;
    std::optional<Source> m_source;
    // The helper was asked to launch and has not said whether it did.
    bool m_launchingHelper = false;
};

}  // namespace kovra
