#include "core/NowPlaying.h"

namespace kovra {

std::optional<double> NowPlaying::position(const QDateTime& date) const
{
    // A NaN duration fails `> 0` as well.
    if (!duration || !(*duration > 0) || !elapsed)
        return std::nullopt;
    double p = *elapsed;
    // An unreadable moment says nothing about how far the track has moved.
    if (isPlaying && measured && measured->isValid() && date.isValid())
        p = *elapsed + double(measured->msecsTo(date)) / 1000.0 * rate;
    if (p <= 0)
        return 0.0;
    if (*duration < p)
        return *duration;
    return p;
}

}  // namespace kovra
