#pragma once

#include <QProgressBar>

namespace kovra {

// A thin progress bar for the notch: a faint rounded track with a white fill from the left. A real
// progress bar for screen readers, reading 0…100 percent; set it with setFraction().
class SmallProgressBar : public QProgressBar {
    Q_OBJECT
public:
    static constexpr int kHeight = 4;
    static constexpr qreal kTrackOpacity = 0.15;
    static constexpr int kSteps = 1000;

    explicit SmallProgressBar(QWidget* parent = nullptr);

    // The share filled: held to 0…1; a value that is no number fills nothing.
    void setFraction(double fraction);
    double fraction() const { return double(value()) / kSteps; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace kovra
