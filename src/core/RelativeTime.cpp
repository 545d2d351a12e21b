#include "core/RelativeTime.h"

#include <array>
#include <cstdlib>

namespace kovra {

namespace {

struct Unit {
    qint64 seconds;
    const char* singular;
    const char* plural;
    const char* last;  // the named form one unit back, or null
    const char* next;  // the named form one unit ahead, or null
};

constexpr qint64 kDay = 86'400;

// Largest first: the text uses the largest unit of which at least one whole has passed.
constexpr std::array kUnits{
    Unit{365 * kDay, "year", "years", "last year", "next year"},
    Unit{30 * kDay, "month", "months", "last month", "next month"},
    Unit{7 * kDay, "week", "weeks", "last week", "next week"},
    Unit{kDay, "day", "days", "yesterday", "tomorrow"},
    Unit{3'600, "hour", "hours", nullptr, nullptr},
    Unit{60, "minute", "minutes", nullptr, nullptr},
    Unit{1, "second", "seconds", nullptr, nullptr},
};

}  // namespace

QString relativeTimeText(const QDateTime& then, const QDateTime& now)
{
    const qint64 elapsed = then.secsTo(now);
    if (elapsed == 0)
        return QStringLiteral("now");
    const bool isPast = elapsed > 0;
    const qint64 distance = std::llabs(elapsed);
    for (const Unit& unit : kUnits) {
        const qint64 count = distance / unit.seconds;
        if (count == 0)
            continue;
        if (count == 1 && unit.last)
            return QString::fromLatin1(isPast ? unit.last : unit.next);
        const QString amount =
            QStringLiteral("%1 %2").arg(count).arg(QString::fromLatin1(count == 1 ? unit.singular : unit.plural));
        return isPast ? amount + QStringLiteral(" ago") : QStringLiteral("in ") + amount;
    }
    return QStringLiteral("now");
}

}  // namespace kovra
