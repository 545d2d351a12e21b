/*
 * Builds the program's paths from the XDG variables, with folders under the home folder as
 * fallback. Only applicationSupport() touches the disk.
 */
#include "core/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace kovra::AppPaths {

namespace {

QString xdgFolder(const char* variable, const QString& fallbackUnderHome)
{
    // An unset variable reads as empty and takes the fallback too: with home /home/al,
    // XDG_CONFIG_HOME unset or "conf" gives /home/al/.config.
    const QString value = qEnvironmentVariable(variable);
    // The XDG rules say a relative path is invalid and must be ignored.
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return value;
    return QDir::homePath() + QLatin1Char('/') + fallbackUnderHome;
}

}  // namespace

QString settingsFile()
{
    return xdgFolder("XDG_CONFIG_HOME", QStringLiteral(".config")) + QStringLiteral("/Quorvel/KovraMonitor.conf");
}

QString applicationSupport()
{
    const QString folder = xdgFolder("XDG_DATA_HOME", QStringLiteral(".local/share")) + QStringLiteral("/Quorvel");
    QDir().mkpath(folder);
    // Set on each call, so a folder that already existed with wider permissions is narrowed as
    // well.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return folder;
}

QString receivedFilesFolder()
{
    QString downloads = qEnvironmentVariable("XDG_DOWNLOAD_DIR");
    if (downloads.isEmpty() || !QDir::isAbsolutePath(downloads))
        downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (downloads.isEmpty())
        downloads = QDir::homePath() + QStringLiteral("/Downloads");
    return downloads + QStringLiteral("/KovraLink");
}

}  // namespace kovra::AppPaths
