#pragma once

#include <QTimer>
#include <QWidget>

namespace kovra {

// The small indeterminate progress indicator: a ring of short strokes, the brightest one turning, for
// work whose length is unknown. It turns only while shown.
class ProgressSpinner : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDiameter = 12;
    static constexpr int kStrokes = 8;

    explicit ProgressSpinner(QWidget* parent = nullptr);

    // The stroke drawn brightest now.
    int step() const { return m_step; }

    QSize sizeHint() const override { return {kDiameter, kDiameter}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer m_timer;
    int m_step = 0;
};

}  // namespace kovra
