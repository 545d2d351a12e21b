#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <optional>

namespace kovra::sysfs {

// Every /proc and /sys file read here is a few lines; the bound keeps a strange file from flooding a reader.
inline constexpr qint64 kSmallFileLimit = 16 * 1024;

// `path` under the folder that stands for "/".
QString under(const QString& root, const QString& path);

// The whole of a small file, read to the end up to `limit` (these files report a size of 0). Anything but
// a regular file (a FIFO in a fake tree, a folder) is not read at all, so a reader can never block on it.
std::optional<QByteArray> readSmallFile(const QString& path, qint64 limit = kSmallFileLimit);
// The file's text without surrounding white space; empty when it cannot be read.
QByteArray readWord(const QString& path);

// Strict decimal numbers: digits only (a leading minus for signed ones), nothing else around them.
std::optional<quint64> parseUnsigned(QByteArrayView text);
std::optional<qint64> parseSigned(QByteArrayView text);
std::optional<quint64> readUnsigned(const QString& path);

// Sub-folders of a /sys class folder whose names match, in natural order (card2 before card10).
QStringList classEntries(const QString& folder, const QRegularExpression& name);

// A device in runtime suspend (a laptop's idle discrete GPU) or on its way there would be woken by
// reading its counters and sensors, or by opening it.
bool isAsleep(const QByteArray& runtimeStatus);
// The same, read from a device's power/runtime_status file; a missing file means the device never sleeps.
bool isAsleepAt(const QString& runtimeStatusPath);

}  // namespace kovra::sysfs
