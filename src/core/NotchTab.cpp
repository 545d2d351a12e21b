/*
 * Converts tabs to and from their stored names and rebuilds a full tab order from a stored string,
 * with `rawValue` as the single source of names for both directions.
 */
#include "core/NotchTab.h"

namespace kovra {

QString NotchTab::rawValue() const
{
    switch (m_case) {
    case home: return QStringLiteral("home");
    case stats: return QStringLiteral("stats");
    case pomodoro: return QStringLiteral("pomodoro");
    case shelf: return QStringLiteral("shelf");
    case clipboard: return QStringLiteral("clipboard");
    case notes: return QStringLiteral("notes");
    }
    return {};
}

std::optional<NotchTab> NotchTab::fromRawValue(const QString& raw)
{
    for (NotchTab tab : allCases())
        if (tab.rawValue() == raw)
            return tab;
    return std::nullopt;
}

QList<NotchTab> NotchTab::ordered(const QString& order)
{
    QList<NotchTab> result;
    // "notes,foo,home,notes" yields notes and home here; the loop below then adds stats, pomodoro,
    // shelf and clipboard.
    for (const QString& piece : order.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const std::optional<NotchTab> tab = fromRawValue(piece);
        if (tab && !result.contains(*tab))
            result.append(*tab);
    }
    for (NotchTab tab : allCases())
        if (!result.contains(tab))
            result.append(tab);
    return result;
}

}  // namespace kovra
