/*
 * Divides the count by 1000 until its rounded value falls below 1000, then prints that value with
 * the unit reached and strips trailing zeros. Zero and counts below 1000 are worded separately.
 */
#include "core/ByteCountFormatter.h"

#include <array>
#include <cmath>

namespace kovra {

QString formatByteCount(qint64 bytes)
{
    if (bytes == 0)
        return QStringLiteral("Zero KB");
    // Converted before negating, because the lowest qint64 has no positive counterpart.
    const bool negative = bytes < 0;
    // Work in long double so the largest counts keep their leading digits.
    long double magnitude = negative ? -static_cast<long double>(bytes) : static_cast<long double>(bytes);
    const QString sign = negative ? QStringLiteral("-") : QString();
    if (magnitude < 1000) {
        const qint64 whole = static_cast<qint64>(magnitude);
        return sign + QString::number(whole) + (whole == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
    }
    struct Unit {
        const char* name;
        int decimals;
    };
    static constexpr std::array<Unit, 6> units{{{"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}, {"EB", 2}}};
    long double value = magnitude / 1000;
    std::size_t index = 0;
    for (;;) {
        const long double scale = std::pow(10.0L, units[index].decimals);
        // Only the copy is rounded; value keeps its digits for the next unit. 1,234,567 gives 1235
        // KB, too large, then 1.234567, shown as "1.2 MB".
        const long double rounded = std::round(value * scale) / scale;
        // 999,999 bytes round to 1000 KB: say 1 MB instead.
        if (rounded < 1000 || index + 1 == units.size()) {
            QString text = QString::number(static_cast<double>(rounded), 'f', units[index].decimals);
            // Without this test a whole number would lose its own zeros: "100" KB would become
            // "1".
            if (text.contains(QLatin1Char('.'))) {
                while (text.endsWith(QLatin1Char('0')))
                    text.chop(1);
                if (text.endsWith(QLatin1Char('.')))
                    text.chop(1);
            }
            return sign + text + QLatin1Char(' ') + QLatin1String(units[index].name);
        }
        value /= 1000;
        ++index;
    }
}

}  // namespace kovra
