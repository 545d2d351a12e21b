#include "system/XdgLoginItem.h"

#include "system/DesktopExec.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace kovra {

namespace {

// An autostart entry is a few hundred bytes; anything far larger is not ours to read.
constexpr qint64 kMaxEntrySize = 64 * 1024;

}  // namespace

XdgLoginItem::XdgLoginItem(QString autostartFolder, QString programPath)
    : m_folder(std::move(autostartFolder))
    , m_programPath(std::move(programPath))
{
    if (m_folder.isEmpty())
        m_folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
    if (m_programPath.isEmpty())
        m_programPath = QCoreApplication::applicationFilePath();
}

QString XdgLoginItem::filePath() const
{
    return QDir(m_folder).filePath(fileName);
}

QByteArray XdgLoginItem::entry(const QString& programPath)
{
    QByteArray text = "[Desktop Entry]\n"
                      "Type=Application\n"
                      "Name=Kovra Monitor\n"
                      "Exec=";
    text += DesktopExec::line({programPath}).toUtf8();
    text += "\nX-GNOME-Autostart-enabled=true\n";
    return text;
}

bool XdgLoginItem::isEnabled() const
{
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = file.read(kMaxEntrySize);
    std::optional<QStringList> command;
    for (const QByteArray& raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        // An entry someone switched off by hand (Hidden, or the GNOME key set to false) does not start us.
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false")
            return false;
        if (line.startsWith("Exec=") && !command)
            command = DesktopExec::parse(QString::fromUtf8(line.mid(5)));
    }
    // Nor does one whose program is gone, a build folder moved away, say.
    if (!command || command->isEmpty())
        return false;
    const QString program = command->first();
    const QString found = program.contains(QLatin1Char('/')) ? program : QStandardPaths::findExecutable(program);
    const QFileInfo info(found);
    return !found.isEmpty() && info.isFile() && info.isExecutable();
}

bool XdgLoginItem::setEnabled(bool enabled)
{
    if (!enabled) {
        QFile file(filePath());
        return !file.exists() || file.remove();
    }
    if (!QDir().mkpath(m_folder))
        return false;
    // Written whole or not at all: a login must never find half an entry.
    QSaveFile file(filePath());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(entry(m_programPath));
    return file.commit();
}

}  // namespace kovra
