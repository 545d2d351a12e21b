/*
 * Turns a process id into its command name from /proc, then looks up a theme icon under that name
 * in lower case.
 */
#include "system/RunningApplications.h"

#include <QFile>
#include <QGuiApplication>
#include <QIcon>

namespace kovra {

namespace {
constexpr int kIconPixels = 64;
}

QImage desktopEntryIcon(const QString& desktopEntry)
{
    // An id from another program names a theme icon only; never a path.
    if (desktopEntry.isEmpty() || desktopEntry.contains(QLatin1Char('/')) || !qGuiApp)
        return {};
    const QIcon icon = QIcon::fromTheme(desktopEntry);
    if (icon.isNull())
        return {};
    return icon.pixmap(kIconPixels, kIconPixels).toImage();
}

std::optional<RunningApplication> runningApplication(qint32 pid)
{
    if (pid <= 0)
        return std::nullopt;
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Linux cuts this name to 15 bytes, so a longer program name searches for its icon in
    // shortened form.
    const QString name = QString::fromUtf8(comm.read(256)).trimmed();
    if (name.isEmpty())
        return std::nullopt;
    // Without a matching icon the image is null, but the name is still returned.
    return RunningApplication{name, desktopEntryIcon(name.toLower())};
}

}  // namespace kovra
