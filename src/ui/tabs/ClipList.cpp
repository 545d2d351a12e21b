/*
 * Scrolls a long list of clipboard entries while holding widgets only for the rows near the
 * viewport. setClips works out a top and a height for every entry, and placeRows turns the scroll
 * position into the range of rows to show. It runs after a new list, a resize and a scroll, and
 * takes hidden cards back into use before it creates new ones. m_clips, m_tops and m_heights are
 * parallel: one index must fit all three.
 */
#include "ui/tabs/ClipList.h"

#include "ui/tabs/ClipCard.h"

#include <QEvent>
#include <QScrollBar>

#include <algorithm>

namespace kovra {

ClipList::ClipList(Monitor& monitor, QWidget* parent) : QAbstractScrollArea(parent), m_monitor(monitor)
{
    setObjectName(QStringLiteral("clipList"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(20);
}

void ClipList::setClips(const QList<ClipItem>& clips)
{
    m_clips = clips;
    m_tops.clear();
    m_heights.clear();
    m_tops.reserve(clips.size());
    m_heights.reserve(clips.size());
    int top = 0;
    for (const ClipItem& clip : clips) {
        const int height = ClipCard::rowHeight(clip);
        m_tops << top;
        m_heights << height;
        // Two image rows of 48 get the tops 0 and 54; contentHeight is then 102, as no gap follows
        // the last row.
        top += height + kSpacing;
    }
    // The range comes first: a shorter list can pull the scroll value back, which already calls
    // placeRows through scrollContentsBy, so the lists above must be complete. The call below
    // covers the case where the value stays put.
    updateRange();
    placeRows();
}

int ClipList::contentHeight() const
{
    return m_tops.isEmpty() ? 0 : m_tops.last() + m_heights.last();
}

QList<ClipCard*> ClipList::rows() const
{
    // The hash has no order, so the rows are sorted by the position placeRows gave them.
    QList<ClipCard*> shown = m_shown.values();
    std::sort(shown.begin(), shown.end(), [](ClipCard* a, ClipCard* b) { return a->y() < b->y(); });
    return shown;
}

void ClipList::scrollToRow(qsizetype index)
{
    if (index < 0 || index >= m_tops.size())
        return;
    QScrollBar* bar = verticalScrollBar();
    const int top = m_tops[index];
    const int bottom = top + m_heights[index];
    // Moves no further than needed: with a viewport of 200 at scroll 0, a row from 300 to 348 sets
    // the value to 148.
    if (top < bar->value())
        bar->setValue(top);
    else if (bottom > bar->value() + viewport()->height())
        bar->setValue(bottom - viewport()->height());
}

void ClipList::updateRange()
{
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    bar->setRange(0, std::max(0, contentHeight() - viewport()->height()));
}

void ClipList::placeRows()
{
    const int scroll = verticalScrollBar()->value();
    const int height = viewport()->height();
    // A screenful above and below is made ahead, so a short scroll finds its rows ready.
    const int from = scroll - height;
    const int to = scroll + 2 * height;
    // Finds the first row starting below `from`, then steps back one, as that row may reach across
    // the edge. With tops 0, 54, 108 and `from` 60, the search gives index 2 and the loop begins
    // at 1.
    const auto first = std::upper_bound(m_tops.cbegin(), m_tops.cend(), from);
    qsizetype begin = std::max<qsizetype>(0, (first - m_tops.cbegin()) - 1);
    QHash<RowKey, ClipCard*> next;
    for (qsizetype i = begin; i < m_clips.size() && m_tops[i] < to; ++i) {
        if (m_tops[i] + m_heights[i] < from)
            continue;
        const ClipItem& clip = m_clips[i];
        // Two entries with one id (never made by the model) each get a row of their own.
        RowKey key{clip.id, 0};
        while (next.contains(key))
            ++key.repeat;
        // Taking the card out leaves in m_shown only the rows that are no longer wanted, which the
        // loop after this one hides.
        ClipCard* card = m_shown.take(key);
        if (!card && !m_spare.isEmpty()) {
            card = m_spare.takeLast();
            card->setClip(clip);
        } else if (!card) {
            card = new ClipCard(clip, m_monitor, viewport());
        }
        card->setGeometry(0, m_tops[i] - scroll, viewport()->width(), m_heights[i]);
        // Needed for spare cards, which were hidden, and for new ones, since a child added to a
        // visible parent starts hidden.
        card->show();
        next.insert(key, card);
    }
    for (ClipCard* card : std::as_const(m_shown)) {
        card->hide();
        // Spare cards are kept for reuse and stay children of the viewport, which deletes them
        // with itself.
        m_spare << card;
    }
    m_shown = next;
}

void ClipList::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateRange();
    placeRows();
}

void ClipList::scrollContentsBy(int, int)
{
    // The offsets are not needed, because placeRows reads the bar's absolute value.
    placeRows();
}

bool ClipList::viewportEvent(QEvent* event)
{
    // The rows paint themselves; the viewport has nothing of its own to draw.
    if (event->type() == QEvent::Paint)
        return true;
    return QAbstractScrollArea::viewportEvent(event);
}

}  // namespace kovra
