#pragma once

#include <QByteArray>
#include <QList>
#include <QVariantMap>

#include <optional>

namespace kovra {

// What the now-playing helper last reported: the playing application's process id (0: none) and the
// info dictionary built from its line.
struct HelperSnapshot {
    qint32 pid = 0;
    QVariantMap info;
};

// Cuts the helper's output into lines at each line feed. Bytes after the last line feed wait for more.
// A line longer than `maxLineBytes` is dropped up to its line feed rather than held in memory.
class HelperLineBuffer {
public:
    static constexpr qsizetype kMaxLineBytes = 32 * 1024 * 1024;

    explicit HelperLineBuffer(qsizetype maxLineBytes = kMaxLineBytes) : m_maxLineBytes(maxLineBytes) {}

    // Appends `bytes` and returns the lines they completed, in order, without their line feeds (an
    // empty line included).
    QList<QByteArray> append(const QByteArray& bytes);
    qsizetype pendingBytes() const { return m_pending.size(); }

private:
    qsizetype m_maxLineBytes;
    QByteArray m_pending;
    bool m_isSkipping = false;  // inside a line that grew past the cap
};

// Reads one line of the helper: a JSON object becomes a snapshot (title, artist, rate, duration,
// elapsed and assetURL copied whatever their type; a numeric timestamp as a date; artwork only as
// strict padded Base64; pid only as a whole number in the signed 32-bit range, else 0). Anything that
// is not a JSON object gives nothing.
std::optional<HelperSnapshot> readHelperLine(const QByteArray& line);

}  // namespace kovra
