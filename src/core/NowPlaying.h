#pragma once

#include <QDateTime>
#include <QImage>
#include <QString>

#include <optional>

namespace kovra {

// The track the system reports as playing, with its position at the moment it was measured.
struct NowPlaying {
    QString title;
    QString artist;
    QImage artwork;  // null when there is none; QImage shares its pixels between copies
    QImage appIcon;
    bool isPlaying = false;  // the reported rate is above 0
    std::optional<double> duration;  // seconds
    std::optional<double> elapsed;   // seconds, at `measured`
    std::optional<QDateTime> measured;
    double rate = 0;

    // The playback position at `date`, moved on from `elapsed` only while playing and held within
    // 0...duration. Absent without a positive duration or without an elapsed time. A position that is
    // not a number comes back as it is, so a view can tell it has nothing to show.
    std::optional<double> position(const QDateTime& date) const;
};

}  // namespace kovra
