#pragma once

#include <QList>
#include <QWidget>

namespace kovra {

// One dot per focus phase of a cycle, the ones done in this cycle filled white, the rest faint. Screen
// readers see one element, named "Round 2 of 4" after the phase in progress.
class RoundDots : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kDiameter = 6;
    static constexpr qreal kSpacing = 5;
    static constexpr qreal kDimOpacity = 0.2;
    // However many rounds the settings ask for, the row stays this short.
    static constexpr qint64 kMaxDots = 12;

    explicit RoundDots(QWidget* parent = nullptr);

    // `done` focus phases completed of a cycle of `rounds` (0 ≤ done < rounds).
    void set(qint64 done, qint64 rounds);

    // The dots drawn, left to right, true for a filled one. Up to kMaxDots one dot per round; beyond,
    // kMaxDots dots filled in proportion.
    static QList<bool> fills(qint64 done, qint64 rounds);
    // "Round <done + 1> of <rounds>", the true numbers however many dots are drawn.
    static QString label(qint64 done, qint64 rounds);

    const QList<bool>& shownFills() const { return m_fills; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<bool> m_fills;
};

}  // namespace kovra
