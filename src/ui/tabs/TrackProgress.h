#pragma once

#include "core/NowPlaying.h"

#include <QDateTime>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

namespace kovra {

// A track's progress: a thin bar with the position and the length under it ("1:01 … 3:20"). Moves once a
// second from the record alone, and only while it is on screen.
class TrackProgress : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSpacing = 3;
    static constexpr qreal kFontPixels = 10;
    static constexpr qreal kBarHeight = 4;

    explicit TrackProgress(QWidget* parent = nullptr);

    void setRecord(const NowPlaying& record);
    // Where the time comes from; the wall clock unless a test sets another.
    void setClock(std::function<QDateTime()> now);

    // What is shown at `now`: the position and the length, or nothing when there is no finite pair.
    struct Shown {
        double position;
        double duration;
    };
    std::optional<Shown> shown(const QDateTime& now) const;
    std::optional<Shown> shownNow() const { return shown(m_now()); }
    bool isTicking() const { return m_tick.isActive(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    NowPlaying m_record;
    std::function<QDateTime()> m_now;
    QTimer m_tick;
};

}  // namespace kovra
