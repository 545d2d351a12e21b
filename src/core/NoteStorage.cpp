#include "core/NoteStorage.h"

#include "core/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

namespace kovra::NoteStorage {

namespace {

const QString kCloudDrive = QStringLiteral("Library/Mobile Documents/com~apple~CloudDocs");
const QString kRelativeFile = QStringLiteral("Quorvel/Notes.md");

}  // namespace

QString locationFor(const QString& home, const QString& applicationSupportParent)
{
    const QString cloud = QDir(home).filePath(kCloudDrive);
    const QString base = QFileInfo::exists(cloud) ? cloud : applicationSupportParent;
    return QDir(base).filePath(kRelativeFile);
}

QString url()
{
    // The location stays put even if the cloud folder appears or goes while the program runs.
    static const QString location = [] {
        QDir applicationSupport(AppPaths::applicationSupport());
        applicationSupport.cdUp();
        return locationFor(QDir::homePath(), applicationSupport.path());
    }();
    return location;
}

std::optional<QString> read(const QString& path)
{
    QFile file(path);
    const QFileInfo info(path);
    if (!info.exists())
        return QString();
    // A pipe or a device would block or never end.
    if (!info.isFile())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileBytes)
        return std::nullopt;
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    if (file.error() != QFileDevice::NoError || bytes.size() > kMaxFileBytes)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QString asideName(const QString& path, const QDateTime& now)
{
    const QString stem
        = path + QStringLiteral(".unreadable-") + now.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString name = stem;
    for (int n = 2; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++n)
        name = stem + QStringLiteral(" ") + QString::number(n);
    return name;
}

bool save(const QString& path, const QString& text, const QDateTime& now)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    if (!QFileInfo::exists(folder)) {
        if (!QDir().mkpath(folder))
            return false;
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // A file that could not be read may still hold the user's words: keep it under another name. Renaming
    // needs no read permission, so even a file nobody may read is kept whole.
    if ((info.exists() || info.isSymLink()) && !read(path)) {
        if (!QFile::rename(path, asideName(path, now)))
            return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

}  // namespace kovra::NoteStorage
