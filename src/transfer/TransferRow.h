#pragma once

#include <QString>

#include <chrono>
#include <optional>

namespace kovra {

// One file transfer on the board, in either direction. Times are monotonic: only durations matter.
struct TransferRow {
    using Clock = std::chrono::steady_clock;

    // Routes of the bytes, shown in the detail line.
    static inline const QString viaChunks = QStringLiteral("chunks");
    static inline const QString viaStream = QStringLiteral("stream");
    // Every byte is in; the file is being copied to its folder on another disk.
    static inline const QString viaSaving = QStringLiteral("saving");

    QString id;
    QString name;
    qint64 size = 0;
    bool sending = false;  // true: to the phone
    QString via;
    qint64 first = 0;  // bytes already there when the row was made (a resumed transfer)
    qint64 done = 0;
    Clock::time_point started;
    Clock::time_point updated;
    bool finished = false;

    // Seconds from the first to the latest applied update.
    double elapsedSeconds() const;
    // Bytes per second moved since the row was made; 0 until more than half a second has passed.
    double rate() const;
    std::optional<double> secondsLeft() const;

    // Share of the file done, 0 to 1; a file of no bytes counts as complete.
    double fraction() const;
    int percent() const;

    // The symbol name of the row's icon.
    QString iconName() const;
    // "Done", or the percentage: "42%".
    QString progressText() const;
    // "To phone · stream · 1.2 MB of 4 MB · 600 KB/s · 5 s left"
    QString detail() const;

    // "45 s left", "2 min left", "1 h 5 min left" for a number of seconds still to go.
    static QString timeLeftText(double seconds);

    friend bool operator==(const TransferRow&, const TransferRow&) = default;
};

}  // namespace kovra
