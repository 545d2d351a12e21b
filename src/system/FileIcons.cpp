/*
 * Maps a path to a MIME type, then tries that type's icon names from specific to general.
 */
#include "system/FileIcons.h"

#include <QFileInfo>
#include <QMimeDatabase>

namespace kovra {

QIcon fileIcon(const QString& path)
{
    static const QMimeDatabase database;
    const QMimeType type = QFileInfo(path).isDir() ? database.mimeTypeForName(QStringLiteral("inode/directory"))
                                                   : database.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    for (const QString& name : {type.iconName(), type.genericIconName(), QStringLiteral("text-x-generic")}) {
        if (name.isEmpty())
            continue;
        // A theme without this name gives a null icon, which sends the loop to the next name.
        const QIcon icon = QIcon::fromTheme(name);
        if (!icon.isNull())
            return icon;
    }
    return {};
}

}  // namespace kovra
