#pragma once

#include "core/ClipboardHistory.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>

namespace kovra {

class ClipCard;
class Monitor;

// The clipboard rows in a vertical scroll area without scroll bars. Rows are made only for the entries
// in view (and a screenful either side), so a history of hundreds scrolls without laying out the rest.
class ClipList : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kSpacing = 6;

    explicit ClipList(Monitor& monitor, QWidget* parent = nullptr);

    void setClips(const QList<ClipItem>& clips);
    const QList<ClipItem>& clips() const { return m_clips; }

    // The rows made now, top to bottom, and the height of the whole list.
    QList<ClipCard*> rows() const;
    int contentHeight() const;
    // Scrolls so that row `index` is in view.
    void scrollToRow(qsizetype index);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;

private:
    void updateRange();
    void placeRows();

    Monitor& m_monitor;
    QList<ClipItem> m_clips;
    // Top of each row within the list.
    QList<int> m_tops;
    QList<int> m_heights;
    // Rows on screen by entry id; spare ones wait hidden for the next scroll.
    QHash<QString, ClipCard*> m_shown;
    QList<ClipCard*> m_spare;
};

}  // namespace kovra
