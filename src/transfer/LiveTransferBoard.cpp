/*
 * Wraps a plain transfer board in Qt signals and a one-second timer. Updates, removals and sweeps
 * go to the board, whose answer decides whether rowsChanged is emitted. The board's activity
 * callback switches the timer and passes the edge on as activityChanged.
 */
#include "transfer/LiveTransferBoard.h"

namespace kovra {

LiveTransferBoard::LiveTransferBoard(QObject* parent)
    : QObject(parent)
{
    m_sweeper.setInterval(1000);
    connect(&m_sweeper, &QTimer::timeout, this, [this] { sweep(Clock::now()); });
    // The sweeper runs exactly while there are rows, so it follows the board's two activity edges.
    m_board.onActivity = [this](bool active) {
        // The timer is switched before the signal goes out, so a directly connected slot already
        // sees the new isSweeping().
        if (active)
            m_sweeper.start();
        else
            m_sweeper.stop();
        emit activityChanged(active);
    };
}

const TransferRow* LiveTransferBoard::row(const QString& id) const
{
    // Bound by reference because the address of the match is returned; a copy would leave the
    // caller a dangling pointer.
    for (const TransferRow& row : m_board.rows()) {
        if (row.id == id)
            return &row;
    }
    return nullptr;
}

void LiveTransferBoard::update(const QString& id, const QString& name, qint64 size, bool sending, const QString& via,
                               qint64 done)
{
    update(id, name, size, sending, via, done, Clock::now());
}

void LiveTransferBoard::update(const QString& id, const QString& name, qint64 size, bool sending, const QString& via,
                               qint64 done, Clock::time_point now)
{
    if (m_board.update(id, name, size, sending, via, done, now))
        emit rowsChanged();
}

void LiveTransferBoard::remove(const QString& id)
{
    if (m_board.remove(id))
        emit rowsChanged();
}

void LiveTransferBoard::sweep(Clock::time_point now)
{
    if (m_board.sweep(now))
        emit rowsChanged();
}

void LiveTransferBoard::clear()
{
    // Asked before clearing, because afterwards an already empty board looks the same as one that
    // just lost its rows.
    const bool hadRows = !m_board.isEmpty();
    m_board.clear();
    m_sweeper.stop();
    if (hadRows)
        emit rowsChanged();
}

}  // namespace kovra
