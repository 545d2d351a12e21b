#pragma once

#include "transfer/TransferBoard.h"

#include <QObject>
#include <QTimer>

namespace kovra {

// The one transfer board of the phone link, observed by the notch: a TransferBoard on the real monotonic
// clock that sweeps itself every second while it has rows and signals every change. Main thread only.
class LiveTransferBoard : public QObject {
    Q_OBJECT
public:
    using Clock = TransferBoard::Clock;

    explicit LiveTransferBoard(QObject* parent = nullptr);

    const QList<TransferRow>& rows() const { return m_board.rows(); }
    // The row of `id`, or null; the pointer is good until the board next changes.
    const TransferRow* row(const QString& id) const;

    // Progress of a transfer, now: `done` bytes of `size`. See TransferBoard::update.
    void update(const QString& id, const QString& name, qint64 size, bool sending, const QString& via, qint64 done);
    void update(const QString& id, const QString& name, qint64 size, bool sending, const QString& via, qint64 done,
                Clock::time_point now);
    void remove(const QString& id);
    void sweep(Clock::time_point now);
    // Drops every row and stops sweeping (the link was applied again).
    void clear();

    // True exactly while there are rows.
    bool isSweeping() const { return m_sweeper.isActive(); }

signals:
    // The rows changed; read rows() for the new list.
    void rowsChanged();
    // True when the first row appears, false when the last one goes (the notch's transfer mode).
    void activityChanged(bool active);

private:
    TransferBoard m_board;
    QTimer m_sweeper;
};

}  // namespace kovra
