/*
 * Works out what a transfer's row shows: its speed, time left, share done and the texts built from
 * them. The rate is the average since the row was made, and the time left is the remaining bytes
 * divided by that rate. Nothing here changes the row, so each value follows from its fields at the
 * moment of the call.
 */
#include "transfer/TransferRow.h"

#include "core/ByteCountFormatter.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kovra {

namespace {

// Casting a double outside the 64-bit range is undefined; hold such values at the ends instead.
qint64 saturatingInteger(double value)
{
    constexpr double limit = 9.2e18;  // just inside the qint64 range
    // A NaN fails every comparison and would pass through the clamp, and casting it is undefined,
    // so it is caught first.
    if (std::isnan(value))
        return 0;
    return static_cast<qint64>(std::clamp(value, -limit, limit));
}

}  // namespace

double TransferRow::elapsedSeconds() const
{
    return std::chrono::duration<double>(updated - started).count();
}

double TransferRow::rate() const
{
    const double elapsed = elapsedSeconds();
    // Also keeps the division below from a zero or tiny time. A row made at 40 bytes that has 80
    // two seconds later gives 20 bytes per second.
    if (elapsed <= 0.5)
        return 0;
    // In doubles: the counts come from the phone and their difference may not fit 64 bits.
    return (static_cast<double>(done) - static_cast<double>(first)) / elapsed;
}

std::optional<double> TransferRow::secondsLeft() const
{
    const double bytesPerSecond = rate();
    // A count that stands still or goes backwards has no rate above 0, so there is no estimate
    // instead of a division by zero.
    if (elapsedSeconds() <= 0.5 || !(bytesPerSecond > 0) || finished)
        return std::nullopt;
    return (static_cast<double>(size) - static_cast<double>(done)) / bytesPerSecond;
}

double TransferRow::fraction() const
{
    if (size == 0)
        return 1;
    return std::clamp(static_cast<double>(done) / static_cast<double>(size), 0.0, 1.0);
}

// Rounds down, so 999 of 1000 bytes reads 99% and 100% is kept for a count that has reached the
// size. The product is taken in 128 bits because 100 times a large count can pass the 64-bit
// range.
int TransferRow::percent() const
{
    if (size == 0 || done >= size)
        return 100;
    if (done <= 0 || size < 0)
        return 0;
    // Whole numbers, so 29 of 100 bytes reads 29% and not the 28.999...% of a double.
    return static_cast<int>(static_cast<__int128>(done) * 100 / size);
}

QString TransferRow::iconName() const
{
    if (finished)
        return QStringLiteral("checkmark.circle.fill");
    return sending ? QStringLiteral("arrow.up.circle") : QStringLiteral("arrow.down.circle");
}

QString TransferRow::progressText() const
{
    if (finished)
        return QStringLiteral("Done");
    return QString::number(percent()) + QLatin1Char('%');
}

QString TransferRow::detail() const
{
    QStringList parts;
    parts << (sending ? QStringLiteral("To phone") : QStringLiteral("From phone"));
    parts << via;
    parts << formatByteCount(done) + QStringLiteral(" of ") + formatByteCount(size);
    const double bytesPerSecond = rate();
    if (!finished && bytesPerSecond > 0)
        parts << formatByteCount(saturatingInteger(bytesPerSecond)) + QStringLiteral("/s");
    if (const std::optional<double> left = secondsLeft())
        parts << timeLeftText(*left);
    return parts.join(QStringLiteral(" \u00B7 "));
}

QString TransferRow::timeLeftText(double seconds)
{
    // Rounded up before the unit is chosen: 59.2 s becomes 60 and reads "1 min left".
    const qint64 s = saturatingInteger(std::ceil(seconds));
    if (s <= 59)
        return QString::number(s) + QStringLiteral(" s left");
    // Minutes round up here: 61 s reads "2 min left" and 3599 s "60 min left".
    if (s <= 3599)
        return QString::number((s + 59) / 60) + QStringLiteral(" min left");
    // From an hour on, minutes round down: 3719 s holds 61 whole minutes and reads "1 h 1 min
    // left".
    return QString::number(s / 3600) + QStringLiteral(" h ") + QString::number((s / 60) % 60)
        + QStringLiteral(" min left");
}

}  // namespace kovra
