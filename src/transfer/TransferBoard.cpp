/*
 * Keeps the board's list of transfers. Adding, advancing, removing and sweeping each edit a copy
 * of the list and hand it to assign(), the one place that replaces m_rows and reports a change
 * between empty and not empty. A call that changes nothing returns false before that point, so the
 * callback stays silent. Times come from the caller, which decides when idle rows are swept.
 */
#include "transfer/TransferBoard.h"

#include <algorithm>
#include <utility>

namespace kovra {

bool TransferBoard::update(const QString& id, const QString& name, qint64 size, bool sending, const QString& via,
                           qint64 done, Clock::time_point now)
{
    QList<TransferRow> rows = m_rows;
    auto existing = std::find_if(rows.begin(), rows.end(), [&](const TransferRow& row) { return row.id == id; });
    if (existing != rows.end()) {
        // A new route is a new leg (the copy after the bytes came in): its rate starts afresh.
        if (existing->via != via) {
            // The new leg may start lower: a row at 900 of 1000 whose next route reports 100 goes
            // back to 100, with `first` at 100 too.
            existing->via = via;
            existing->first = done;
            existing->started = now;
        } else if (now - existing->updated < updateInterval && done < size) {
            // A dropped report leaves `updated` alone, so a burst can't starve the row: of reports
            // at 0, 60 and 120 ms, the first and third apply.
            return false;
        }
        existing->done = done;
        existing->updated = now;
        existing->finished = done >= size;
    } else {
        rows.append(TransferRow{id, name, size, sending, via, done, done, now, now, done >= size});
    }
    assign(std::move(rows));
    return true;
}

bool TransferBoard::remove(const QString& id)
{
    QList<TransferRow> rows = m_rows;
    const qsizetype removed = rows.removeIf([&](const TransferRow& row) { return row.id == id; });
    if (removed == 0)
        return false;
    assign(std::move(rows));
    return true;
}

bool TransferBoard::sweep(Clock::time_point now)
{
    QList<TransferRow> rows = m_rows;
    const qsizetype removed = rows.removeIf([&](const TransferRow& row) {
        const Clock::duration idle = now - row.updated;
        // Both limits are strict, and each applied report restarts the wait, so a slow transfer
        // stays while its reports keep coming.
        return row.finished ? idle > finishedLinger : idle > stalledLinger;
    });
    if (removed == 0)
        return false;
    assign(std::move(rows));
    return true;
}

void TransferBoard::clear()
{
    assign({});
}

void TransferBoard::assign(QList<TransferRow> rows)
{
    // Must be read before the move below overwrites the old rows.
    const bool wasEmpty = m_rows.isEmpty();
    m_rows = std::move(rows);
    // Read the new state before calling out: the callback may change the board again.
    const bool isEmptyNow = m_rows.isEmpty();
    if (wasEmpty != isEmptyNow && onActivity)
        onActivity(!isEmptyNow);
}

bool TransferBoard::selfCheck()
{
    using namespace std::chrono_literals;
    TransferBoard board;
    const Clock::time_point start = Clock::now();
    const QString id = QStringLiteral("self-check");
    board.update(id, QStringLiteral("check.bin"), 100, true, TransferRow::viaChunks, 40, start);
    // Two seconds is well past the throttle, so the report of 80 must apply.
    const Clock::time_point later = start + 2s;
    board.update(id, QStringLiteral("check.bin"), 100, true, TransferRow::viaChunks, 80, later);
    bool ok = board.rows().size() == 1 && board.rows().front().done == 80 && !board.rows().front().finished;
    board.sweep(later + 19s);
    ok = ok && board.rows().size() == 1;
    // The row was last updated at `later`: 19 s idle kept it, 21 s exceeds the 20 s limit.
    board.sweep(later + 21s);
    ok = ok && board.isEmpty();

    const QString received = QStringLiteral("self-check-received");
    board.update(received, QStringLiteral("check.txt"), 10, false, TransferRow::viaChunks, 10, later);
    ok = ok && board.rows().size() == 1 && board.rows().front().finished;
    board.sweep(later + 5s);
    return ok && board.isEmpty();
}

}  // namespace kovra
