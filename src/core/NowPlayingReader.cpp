/*
 * Produces NowPlaying records from either the media service or the helper, and sends commands to
 * the same one. The first service reading settles m_source through decide; until then it is unset,
 * and m_launchingHelper keeps overlapping fetches from deciding a second time. Readings from both
 * sources go through finish, where parse builds the record and missing artwork is loaded on a pool
 * thread before the callback runs. The source can later move from helper to service, but not back.
 */
#include "core/NowPlayingReader.h"

#include "system/NowPlayingHelper.h"
#include "system/RunningApplications.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPointer>
#include <QStandardPaths>
#include <QThreadPool>

#include <cmath>

namespace kovra {

namespace {

// Cover art larger than this is no cover art.
constexpr qint64 kMaxArtworkFileBytes = 16 * 1024 * 1024;

std::optional<double> number(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong: return value.toDouble();
    default: return std::nullopt;
    }
}

QString string(const QVariant& value)
{
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

// What to load the artwork from when the record has none.
struct ArtworkSource {
    QByteArray bytes;
    QString file;       // a cover-art file named by the player
    QString thumbnail;  // the thumbnail cache entry of the track's file
};

// Tries the bytes, then the player's file, then the cached thumbnail. A source that is missing,
// too large or not decodable falls through to the next; a null image means none worked. It touches
// no reader state, as it runs on a pool thread.
QImage loadArtwork(const ArtworkSource& source)
{
    if (!source.bytes.isEmpty())
        if (QImage image = NowPlayingReader::decodeArtwork(source.bytes); !image.isNull())
            return image;
    for (const QString& path : {source.file, source.thumbnail}) {
        if (path.isEmpty())
            continue;
        const QFileInfo info(path);
        // isFile keeps out folders and devices, whose reading could fail or block.
        if (!info.isFile() || info.size() > kMaxArtworkFileBytes)
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // The read is capped as well, so a file that grows after the size check still cannot fill
        // memory.
        if (QImage image = NowPlayingReader::decodeArtwork(file.read(kMaxArtworkFileBytes)); !image.isNull())
            return image;
    }
    return {};
}

}  // namespace

NowPlayingReader::NowPlayingReader(std::shared_ptr<MediaRemote> service, std::shared_ptr<NowPlayingHelper> helper,
                                   bool helperOffered, QObject* parent)
    : QObject(parent), m_service(std::move(service)), m_helper(std::move(helper)), m_helperOffered(helperOffered)
{
    // The parameters were moved from in the initialiser list, so only the members may be used
    // here. Either may be null.
    if (m_service)
        connect(m_service.get(), &MediaRemote::didChange, this, &NowPlayingReader::didChange);
    // The helper speaks from its own thread; the model hears it on the main thread.
    if (m_helper)
        connect(m_helper.get(), &NowPlayingHelper::didChange, this, &NowPlayingReader::didChange, Qt::QueuedConnection);
}

NowPlayingReader::~NowPlayingReader() = default;

// Entries prove that the service works. Without them a pid means something is playing that the
// service does not describe: no entries with pid 4021 gives the helper, while no entries, pid 0
// and no offer gives the service.
NowPlayingReader::Source NowPlayingReader::decide(bool hasEntries, qint32 pid, bool helperOffered)
{
    if (hasEntries)
        return Source::service;
    return pid != 0 || helperOffered ? Source::helper : Source::service;
}

// The callback may run before this returns or later, so callers must not count on either. An
// absent record means there is nothing to show for this fetch.
void NowPlayingReader::fetch(const std::optional<NowPlaying>& previous, Done done)
{
    fallBackIfHelperIsDown();
    if (m_source == Source::helper) {
        const HelperSnapshot snapshot = m_helper ? m_helper->snapshot() : HelperSnapshot{};
        finish({snapshot.pid, snapshot.info, runningApplication(snapshot.pid)}, previous, std::move(done));
        return;
    }
    // m_source is left as it was, so a service that becomes available later can still be decided
    // on.
    if (!m_service || !m_service->isAvailable()) {
        done(std::nullopt);
        return;
    }
    // The answer may arrive after the reader is gone; the guarded pointer notices, and the
    // callback still gets its answer.
    const QPointer<NowPlayingReader> self(this);
    m_service->read([self, previous, done = std::move(done)](const MediaReading& reading) {
        if (!self) {
            done(std::nullopt);
            return;
        }
        // While the helper is launching, the service answers without deciding again.
        if (!self->m_source && !self->m_launchingHelper) {
            if (decide(!reading.info.isEmpty(), reading.pid, self->m_helperOffered) == Source::helper
                && self->m_helper) {
                // Set before start, because the callback clears it: set afterwards, it would stay
                // true if start answered at once, and no later fetch could decide.
                self->m_launchingHelper = true;
                const bool launching = self->m_helper->start([self, reading, previous, done](bool started) {
                    if (!self) {
                        done(std::nullopt);
                        return;
                    }
                    self->m_launchingHelper = false;
                    self->m_source = started ? Source::helper : Source::service;
                    // The service reading that led here had no entries, so there is nothing to
                    // show yet; the next fetch takes the helper's snapshot.
                    if (started)
                        done(std::nullopt);
                    else
                        self->finish(reading, previous, done);
                });
                // The start callback now owes the answer. Going on would call done a second time.
                if (launching)
                    return;
                self->m_launchingHelper = false;
            }
            // Also reached when the helper was wanted but is absent or did not launch; from then
            // on the decision is not made again.
            self->m_source = Source::service;
        }
        self->finish(reading, previous, done);
    });
}

// Called at the start of both fetch and send, so that reading and controlling switch to the
// service together.
void NowPlayingReader::fallBackIfHelperIsDown()
{
    // A helper that will not run again would show nothing playing for the rest of the run.
    if (m_source == Source::helper && (!m_helper || m_helper->isDown()))
        m_source = Source::service;
}

// Calls done at once when there is no title, when the artwork was carried over or when there is
// nowhere to load it from; otherwise done waits for the pool thread.
void NowPlayingReader::finish(const MediaReading& reading, const std::optional<NowPlaying>& previous, Done done)
{
    const std::optional<QString> appName =
        reading.application ? std::optional<QString>(reading.application->name) : std::nullopt;
    std::optional<NowPlaying> record = parse(reading.info, appName, previous);
    if (!record) {
        done(std::nullopt);
        return;
    }
    // An icon carried over from the previous record is kept; the application's icon only fills a
    // gap.
    if (record->appIcon.isNull() && reading.application)
        record->appIcon = reading.application->icon;
    // parse carried the picture over from the same track, so repeated fetches do not decode it
    // again.
    if (!record->artwork.isNull()) {
        done(record);
        return;
    }
    ArtworkSource source;
    source.bytes = reading.info.value(MediaInfoKey::artworkData).toByteArray();
    // toByteArray would also turn text into bytes; only a real byte array counts as picture data.
    if (reading.info.value(MediaInfoKey::artworkData).typeId() != QMetaType::QByteArray)
        source.bytes.clear();
    source.file = string(reading.info.value(MediaInfoKey::artworkFile));
    if (const std::optional<QUrl> url = fileURL(reading.info))
        source.thumbnail = cachedThumbnailPath(url->toLocalFile());
    if (source.bytes.isEmpty() && source.file.isEmpty() && source.thumbnail.isEmpty()) {
        done(record);
        return;
    }
    // Decoding and file reads stay off the main thread; the record follows once the image is there.
    const QPointer<NowPlayingReader> self(this);
    QThreadPool::globalInstance()->start([self, source, record = *record, done = std::move(done)]() mutable {
        record.artwork = loadArtwork(source);
        QObject* context = self ? static_cast<QObject*>(self.data()) : QCoreApplication::instance();
        if (!context)
            return;
        // The queued call takes done off the pool thread and onto the thread of the context
        // object.
        QMetaObject::invokeMethod(context, [record = std::move(record), done = std::move(done)] { done(record); },
                                  Qt::QueuedConnection);
    });
}

// While the source is undecided, commands go to the service, if it is available.
void NowPlayingReader::send(MediaRemote::Command command)
{
    fallBackIfHelperIsDown();
    if (m_source == Source::helper) {
        if (m_helper)
            m_helper->send(command);
        return;
    }
    if (m_service && m_service->isAvailable())
        m_service->send(command);
}

std::optional<NowPlaying> NowPlayingReader::parse(const QVariantMap& info, const std::optional<QString>& appName,
                                                  const std::optional<NowPlaying>& previous)
{
    const double rate = number(info.value(MediaInfoKey::playbackRate)).value_or(0);
    QString title = string(info.value(MediaInfoKey::title));
    if (title.isEmpty()) {
        if (const std::optional<QUrl> url = fileURL(info))
            title = QFileInfo(url->path()).completeBaseName();
        else if (rate > 0)
            title = appName.value_or(QString());
    }
    if (title.isEmpty())
        return std::nullopt;
    NowPlaying record;
    record.title = title;
    record.artist = string(info.value(MediaInfoKey::artist));
    // Compares the title after the fallbacks, so untitled files match by name. Artwork and icon
    // carry over only when the artist matches too.
    const bool same = previous && previous->title == record.title && previous->artist == record.artist;
    if (same) {
        record.artwork = previous->artwork;
        record.appIcon = previous->appIcon;
    }
    record.duration = number(info.value(MediaInfoKey::duration));
    record.elapsed = number(info.value(MediaInfoKey::elapsedTime));
    // Without a valid date `measured` stays absent, and NowPlaying::position then holds at
    // `elapsed` instead of moving on.
    if (const QVariant measured = info.value(MediaInfoKey::timestamp);
        measured.typeId() == QMetaType::QDateTime && measured.toDateTime().isValid())
        record.measured = measured.toDateTime();
    record.rate = rate;
    record.isPlaying = rate > 0;
    return record;
}

// Accepts a QUrl or its text form, and only for local files. A bare path such as "/tmp/a.mp3" has
// no scheme, so as text it is turned down.
std::optional<QUrl> NowPlayingReader::fileURL(const QVariantMap& info)
{
    const QVariant value = info.value(MediaInfoKey::assetURL);
    QUrl url;
    if (value.typeId() == QMetaType::QUrl)
        url = value.toUrl();
    else if (value.typeId() == QMetaType::QString)
        url = QUrl(value.toString(), QUrl::StrictMode);
    else
        return std::nullopt;
    if (!url.isValid() || !url.isLocalFile() || url.toLocalFile().isEmpty())
        return std::nullopt;
    // File-reference URLs have no meaning on this system.
    if (url.path().startsWith(QLatin1String("/.file")))
        return std::nullopt;
    return url;
}

// The sample is paused and has no title, so parse must take "sample" from the file name; "Player"
// would show that the application's name was wrongly preferred.
bool NowPlayingReader::selfCheck()
{
    const QVariantMap sample{
        {MediaInfoKey::playbackRate, 0.0},
        {MediaInfoKey::assetURL, QStringLiteral("file:///tmp/sample.mov")},
    };
    const std::optional<NowPlaying> record = parse(sample, QStringLiteral("Player"), std::nullopt);
    return record && record->title == QLatin1String("sample") && !record->isPlaying;
}

QImage NowPlayingReader::decodeArtwork(const QByteArray& bytes, int maxPixels)
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    // The scaled size must be set before the read. With maxPixels 600, a 3000×2000 picture comes
    // out as 600×400; smaller ones keep their size, and so do those whose header gives none.
    if (size.isValid() && (size.width() > maxPixels || size.height() > maxPixels))
        reader.setScaledSize(size.scaled(maxPixels, maxPixels, Qt::KeepAspectRatio));
    QImage image;
    // A failed read may leave part of a picture in `image`, so a null image is returned instead.
    if (!reader.read(&image))
        return {};
    return image;
}

QString NowPlayingReader::cachedThumbnailPath(const QString& filePath)
{
    if (filePath.isEmpty())
        return {};
    const QByteArray uri = QUrl::fromLocalFile(filePath).toEncoded();
    const QString name = QString::fromLatin1(QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex()) +
                         QStringLiteral(".png");
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    // The first size that exists wins, with "normal", the smallest, as the last resort.
    for (const char* size : {"large", "x-large", "xx-large", "normal"}) {
        const QString path = cache + QStringLiteral("/thumbnails/") + QLatin1String(size) + QLatin1Char('/') + name;
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}

}  // namespace kovra
