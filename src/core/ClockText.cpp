#include "core/ClockText.h"

#include <cmath>
#include <cstdint>

namespace kovra {

QString clockText(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0)
        return QStringLiteral("0:00");
    // Past 2^63 the cast would be undefined; a player that reports such a length gets a full clock.
    constexpr double limit = 9223372036854775807.0;
    const std::int64_t whole = seconds >= limit ? INT64_MAX : std::int64_t(std::trunc(seconds));
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace kovra
