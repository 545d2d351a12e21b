/*
 * Reads small kernel files and parses their contents strictly, for callers that treat absence as
 * an ordinary answer. Numbers pass from readSmallFile() through parseUnsigned(), which
 * parseSigned() also uses for the magnitude. Nothing is cached, so each call sees the current
 * state of the file.
 */
#include "system/SysfsFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <limits>

namespace kovra::sysfs {

QString under(const QString& root, const QString& path)
{
    // Cleaning folds the doubled slash when root is "/": "//proc/stat" becomes "/proc/stat".
    return QDir::cleanPath(root + QLatin1Char('/') + path);
}

std::optional<QByteArray> readSmallFile(const QString& path, qint64 limit)
{
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return std::nullopt;
    QByteArray bytes;
    while (bytes.size() < limit) {
        // A single read may return less than the whole, so reading goes on until an empty chunk or
        // the limit. Longer files are cut, not refused.
        const QByteArray chunk = file.read(limit - bytes.size());
        if (chunk.isEmpty())
            break;
        bytes += chunk;
    }
    // An empty chunk means either the end or an error; only the error state tells them apart.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

QByteArray readWord(const QString& path)
{
    return readSmallFile(path).value_or(QByteArray()).trimmed();
}

std::optional<quint64> parseUnsigned(QByteArrayView text)
{
    text = text.trimmed();
    // The largest quint64, 18446744073709551615, has 20 digits; a larger 20-digit number is caught
    // by the conversion below.
    if (text.isEmpty() || text.size() > 20)
        return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9')
            return std::nullopt;
    bool ok = false;
    const quint64 value = text.toULongLong(&ok);
    return ok ? std::optional<quint64>(value) : std::nullopt;
}

std::optional<qint64> parseSigned(QByteArrayView text)
{
    text = text.trimmed();
    const bool negative = text.startsWith('-');
    const std::optional<quint64> magnitude = parseUnsigned(negative ? text.sliced(1) : text);
    // Keeps the negation in range. The lowest qint64 is refused too, since its magnitude is one
    // above the maximum.
    if (!magnitude || *magnitude > quint64(std::numeric_limits<qint64>::max()))
        return std::nullopt;
    return negative ? -qint64(*magnitude) : qint64(*magnitude);
}

std::optional<quint64> readUnsigned(const QString& path)
{
    const std::optional<QByteArray> text = readSmallFile(path);
    return text ? parseUnsigned(*text) : std::nullopt;
}

QStringList classEntries(const QString& folder, const QRegularExpression& name)
{
    QStringList names;
    for (const QString& entry : QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (name.match(entry).hasMatch())
            names << entry;
    const auto split = [](const QString& entry) {
        qsizetype digits = entry.size();
        while (digits > 0 && entry.at(digits - 1).isDigit())
            --digits;
        return std::pair(entry.first(digits), entry.size() - digits);
    };
    std::sort(names.begin(), names.end(), [&](const QString& a, const QString& b) {
        const auto [prefixA, digitsA] = split(a);
        const auto [prefixB, digitsB] = split(b);
        if (prefixA != prefixB)
            return prefixA < prefixB;
        // With equal prefixes fewer trailing digits sort first: card2 has one and card10 two, so
        // no number is parsed and none can overflow.
        if (digitsA != digitsB)
            return digitsA < digitsB;
        return a < b;
    });
    return names;
}

bool isAsleep(const QByteArray& runtimeStatus)
{
    return runtimeStatus == "suspended" || runtimeStatus == "suspending";
}

bool isAsleepAt(const QString& runtimeStatusPath)
{
    return !runtimeStatusPath.isEmpty() && isAsleep(readWord(runtimeStatusPath));
}

}  // namespace kovra::sysfs
