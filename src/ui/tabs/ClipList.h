#pragma once

#include "core/ClipboardHistory.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <QStringView>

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
    // A row's entry: its id (a text entry's id is the whole text, up to megabytes), and which of several
    // entries with that id it is. Hashing and comparing stay cheap: the hash reads only the ends of the id,
    // and a shared copy of an id is equal without reading it.
    struct RowKey {
        QString id;
        qsizetype repeat = 0;
        friend bool operator==(const RowKey& a, const RowKey& b)
        {
            const bool same = a.id.constData() == b.id.constData() && a.id.size() == b.id.size();
            return a.repeat == b.repeat && (same || a.id == b.id);
        }
        friend size_t qHash(const RowKey& key, size_t seed = 0)
        {
            constexpr qsizetype ends = 64;
            const QStringView id(key.id);
            if (id.size() <= 2 * ends)
                return qHashMulti(seed, id, key.repeat);
            return qHashMulti(seed, id.size(), id.first(ends), id.last(ends), key.repeat);
        }
    };
    // Rows on screen by entry; spare ones wait hidden for the next scroll.
    QHash<RowKey, ClipCard*> m_shown;
    QList<ClipCard*> m_spare;
};

}  // namespace kovra
