#pragma once

#include "transfer/TransferRow.h"

#include <QList>
#include <QString>

#include <functional>

namespace kovra {

// The transfers running or just finished, in both directions, in the order they began. Progress reports
// create and advance rows; idle rows are swept away. The current time is always an argument, so this
// holds no timer: LiveTransferBoard sweeps it every second while it has rows.
class TransferBoard {
public:
    using Clock = TransferRow::Clock;

    // Updates closer together than this are dropped unless they complete the file.
    static constexpr std::chrono::milliseconds updateInterval{100};
    // How long a row stays after its last update: finished, and stalled unfinished.
    static constexpr std::chrono::seconds finishedLinger{4};
    static constexpr std::chrono::seconds stalledLinger{20};

    const QList<TransferRow>& rows() const { return m_rows; }
    bool isEmpty() const { return m_rows.isEmpty(); }

    // Creates or advances the row of `id`. Returns whether the rows changed: a report within
    // `updateInterval` of the row's last applied one is dropped unless it reaches the size. A report with
    // another route starts a new leg of the row: its rate counts from there.
    bool update(const QString& id, const QString& name, qint64 size, bool sending, const QString& via, qint64 done,
                Clock::time_point now);
    // Removes every row with that id; returns whether one went.
    bool remove(const QString& id);
    // Drops rows finished more than 4 s ago and rows idle unfinished more than 20 s; returns whether one went.
    bool sweep(Clock::time_point now);
    // Empties the board (the link was applied again).
    void clear();

    // Called with true when the board gains its first row and with false when its last row goes; never
    // in between.
    std::function<void(bool)> onActivity;

    // Exercises updates, the throttle and both sweeps on a fresh board; true when all behaved.
    static bool selfCheck();

private:
    void assign(QList<TransferRow> rows);

    QList<TransferRow> m_rows;
};

}  // namespace kovra
