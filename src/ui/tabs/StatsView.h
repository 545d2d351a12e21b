#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class QHBoxLayout;

namespace kovra {

class Card;
class LatestClipCard;
class Monitor;
class Ring;

// The Stats tab of the open notch: a card of round gauges (CPU, GPU, RAM and, with a reading, the
// temperature) and under it the now-playing card beside the latest copy. Follows the model's statistics
// and clipboard history and the `showNowPlaying` setting as they change.
class StatsView : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kSpacing = 8;
    static constexpr qreal kGaugeCardPadding = 14;
    static constexpr qreal kGaugeRowInset = 6;
    static constexpr qreal kTileWidth = 170;
    // The temperature gauge is full at this many degrees Celsius.
    static constexpr double kFullScaleCelsius = 105;

    explicit StatsView(Monitor& monitor, QWidget* parent = nullptr);

    // The now-playing card, shown left of the latest copy while `showNowPlaying` is on; the view takes
    // it over. Without one the latest copy has the row to itself.
    void setNowPlayingCard(QWidget* card);

    // The gauges shown, left to right.
    QList<Ring*> gauges() const;
    LatestClipCard* latestClipCard() const { return m_latestClip; }
    Card* gaugeCard() const { return m_gaugeCard; }

private:
    void updateGauges();
    void updateLowerRow();

    Monitor& m_monitor;
    Card* m_gaugeCard = nullptr;
    Ring* m_cpu = nullptr;
    Ring* m_gpu = nullptr;
    Ring* m_ram = nullptr;
    Ring* m_temperature = nullptr;
    QHBoxLayout* m_lowerRow = nullptr;
    QPointer<QWidget> m_nowPlaying;
    LatestClipCard* m_latestClip = nullptr;
};

}  // namespace kovra
