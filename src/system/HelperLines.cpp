/*
 * Turns a stream of bytes into snapshots in two steps. The line buffer keeps state between calls,
 * so chunks may break anywhere and must be appended in order; readHelperLine keeps none and
 * handles one finished line. A line that is not a JSON object is refused whole, while an unusable
 * timestamp or artwork only leaves its key out.
 */
#include "system/HelperLines.h"

#include "system/MediaRemote.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace kovra {

// Appending ab returns nothing; c, a line feed and d then return abc and leave d pending.
QList<QByteArray> HelperLineBuffer::append(const QByteArray& bytes)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    while (start < bytes.size()) {
        const qsizetype feed = bytes.indexOf('\n', start);
        if (feed < 0) {
            if (!m_isSkipping) {
                m_pending.append(bytes.constData() + start, bytes.size() - start);
                // Checked as soon as the tail is stored, so an endless line cannot keep growing.
                // With a cap of 4, abcdef is discarded at once, and skipping then swallows the
                // rest up to the next line feed.
                if (m_pending.size() > m_maxLineBytes) {
                    m_pending.clear();
                    m_pending.squeeze();
                    m_isSkipping = true;
                }
            }
            break;
        }
        if (m_isSkipping) {
            m_isSkipping = false;
        } else {
            m_pending.append(bytes.constData() + start, feed - start);
            // A line that completes over the cap is dropped here without skipping, as its line
            // feed is already found. One of exactly the cap is kept.
            if (m_pending.size() <= m_maxLineBytes)
                lines << m_pending;
        }
        m_pending.clear();
        start = feed + 1;
    }
    return lines;
}

namespace {

// Strict: only the Base64 alphabet with its padding, nothing skipped.
std::optional<QByteArray> strictBase64(const QString& text)
{
    const QByteArray ascii = text.toLatin1();
    // toLatin1 replaces characters it cannot hold, so the round trip exposes them. QQ== passes and
    // gives A; unpadded QQ fails the length test.
    if (ascii.size() % 4 != 0 || QString::fromLatin1(ascii) != text)
        return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(ascii, QByteArray::AbortOnBase64DecodingErrors);
    if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        return std::nullopt;
    return std::move(decoded.decoded);
}

std::optional<QDateTime> dateFromSeconds(double seconds)
{
    // Beyond a few thousand years QDateTime has no date to give, and the cast below would overflow.
    constexpr double limit = 1e11;
    if (!std::isfinite(seconds) || std::fabs(seconds) > limit)
        return std::nullopt;
    // At the limit of 1e11 seconds this is 1e14 milliseconds, well inside qint64. Negative seconds
    // give dates before 1970.
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)), Qt::UTC);
}

qint32 pidFrom(const QJsonValue& value)
{
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    // The range is tested before the cast because converting an out-of-range double to an integer
    // is undefined. 12.5 gives 0, as does a missing value.
    if (!std::isfinite(number) || std::trunc(number) != number || number < -2147483648.0 || number > 2147483647.0)
        return 0;
    return qint32(number);
}

}  // namespace

std::optional<HelperSnapshot> readHelperLine(const QByteArray& line)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    HelperSnapshot snapshot;
    const struct {
        const char* json;
        const QString& key;
    } copied[] = {
        {"title", MediaInfoKey::title},       {"artist", MediaInfoKey::artist},
        {"rate", MediaInfoKey::playbackRate}, {"duration", MediaInfoKey::duration},
        {"elapsed", MediaInfoKey::elapsedTime}, {"assetURL", MediaInfoKey::assetURL},
    };
    for (const auto& [json, key] : copied) {
        const auto found = object.constFind(QLatin1String(json));
        // Tests for presence, not content: a field that is JSON null is still inserted, and only
        // an absent one is left out.
        if (found != object.constEnd())
            snapshot.info.insert(key, found->toVariant());
    }
    if (const QJsonValue timestamp = object.value(QLatin1String("timestamp")); timestamp.isDouble())
        if (const std::optional<QDateTime> date = dateFromSeconds(timestamp.toDouble()))
            snapshot.info.insert(MediaInfoKey::timestamp, *date);
    if (const QJsonValue artwork = object.value(QLatin1String("artwork")); artwork.isString())
        if (std::optional<QByteArray> bytes = strictBase64(artwork.toString()))
            snapshot.info.insert(MediaInfoKey::artworkData, *bytes);
    snapshot.pid = pidFrom(object.value(QLatin1String("pid")));
    return snapshot;
}

}  // namespace kovra
