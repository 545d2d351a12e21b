#pragma once

#include <QWidget>

namespace kovra {

class Monitor;
class TransportButton;

// Previous, Play/Pause and Next side by side; each sends its command through the model.
class TransportRow : public QWidget {
    Q_OBJECT
public:
    TransportRow(Monitor& monitor, int spacing, qreal pixels, qreal playPixels, QWidget* parent = nullptr);

    // "Pause" with "pause.fill" while playing, else "Play" with "play.fill".
    void setPlaying(bool isPlaying);

    TransportButton* previousButton() const { return m_previous; }
    TransportButton* playPauseButton() const { return m_playPause; }
    TransportButton* nextButton() const { return m_next; }

private:
    TransportButton* m_previous;
    TransportButton* m_playPause;
    TransportButton* m_next;
};

}  // namespace kovra
