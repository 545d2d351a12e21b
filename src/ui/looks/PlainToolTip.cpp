#include "ui/looks/PlainToolTip.h"

#include <QStringList>

namespace kovra {

QString plainToolTip(const QString& text)
{
    if (text.isEmpty())
        return {};
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines)
        line = line.toHtmlEscaped();
    // `pre` keeps runs of spaces and stops long names from wrapping.
    return QStringLiteral("<p style=\"white-space:pre\">") + lines.join(QStringLiteral("<br/>"))
        + QStringLiteral("</p>");
}

}  // namespace kovra
