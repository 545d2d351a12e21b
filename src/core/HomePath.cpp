/*
 * Shortens a path for display by comparing text only, without touching the disk.
 */
#include "core/HomePath.h"

namespace kovra {

QString abbreviatingHome(const QString& path, const QString& home)
{
    QString base = home;
    while (base.size() > 1 && base.endsWith(u'/'))
        base.chop(1);
    if (base.isEmpty() || base == QLatin1String("/"))
        return path;
    if (path == base)
        return QStringLiteral("~");
    // The path is longer than base here, since equality was handled above, so at() stays in range.
    if (path.startsWith(base) && path.at(base.size()) == u'/')
        return u'~' + path.mid(base.size());
    return path;
}

}  // namespace kovra
