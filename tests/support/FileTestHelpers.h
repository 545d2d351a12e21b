#pragma once

#include "transfer/FileInbox.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QUuid>

#include <chrono>
#include <optional>

#include <sys/stat.h>
#include <sys/xattr.h>

// Small helpers for tests of received files: fresh ids, simulated times, file contents.
namespace kovra::test {

inline QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// `seconds` after an arbitrary fixed start.
inline FileInbox::Time at(double seconds)
{
    return FileInbox::Time{}
           + std::chrono::duration_cast<FileInbox::Clock::duration>(std::chrono::duration<double>(seconds));
}

// `size` bytes that differ by `seed` and never repeat in a way that hides a misplaced chunk.
inline QByteArray patterned(qint64 size, int seed = 0)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 state = quint32(seed) * 2654435761u + 1;
    for (qint64 i = 0; i < size; ++i) {
        state = state * 1664525u + 1013904223u;
        bytes[i] = char(state >> 24);
    }
    return bytes;
}

inline std::optional<QByteArray> contents(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Whether anything, a dangling link included, is called `path`.
inline bool entryExists(const QString& path)
{
    struct stat entry {};
    return lstat(QFile::encodeName(path).constData(), &entry) == 0;
}

inline bool isSymlink(const QString& path)
{
    struct stat entry {};
    return lstat(QFile::encodeName(path).constData(), &entry) == 0 && S_ISLNK(entry.st_mode);
}

// The value of an extended attribute, or nothing when the file has none of that name.
inline std::optional<QByteArray> attribute(const QString& path, const char* name)
{
    QByteArray value(256, '\0');
    const ssize_t size = getxattr(QFile::encodeName(path).constData(), name, value.data(), value.size());
    if (size < 0)
        return std::nullopt;
    value.resize(size);
    return value;
}

// Empty when the filesystem holding `folder` keeps user attributes, else why not.
inline QString missingUserAttributes(const QString& folder)
{
    const QByteArray probe = QFile::encodeName(folder + QStringLiteral("/.xattr-probe"));
    if (!writeFile(QString::fromUtf8(probe), "x"))
        return QStringLiteral("cannot write in ") + folder;
    const int result = setxattr(probe.constData(), "user.kovra-probe", "1", 1, 0);
    const int error = errno;
    QFile::remove(QString::fromUtf8(probe));
    if (result != 0)
        return QStringLiteral("the filesystem of %1 refuses user attributes (errno %2)").arg(folder).arg(error);
    return {};
}

}  // namespace kovra::test
