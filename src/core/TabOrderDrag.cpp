/*
 * Turns pointer travel into a new tab order. Both drags convert distance to a clamped index with
 * target(), give up when that is the tab's present index, and otherwise build the new list with
 * moved(). They work from the index where the drag began, so the translation must be the total
 * since then, not the last step.
 */
#include "core/TabOrderDrag.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace kovra::TabOrderDrag {

// With start 1, translation 60 and pitch 34, 60 / 34 rounds to 2 steps and gives index 3, or 2
// when there are only three tabs. A non-finite translation counts as no movement.
int target(int start, double translation, double pitch, int count)
{
    if (count <= 0)
        return 0;
    const double steps = std::isfinite(translation) ? std::round(translation / pitch) : 0.0;
    // Clamp in floating point first: a translation far off screen must not overflow the int.
    const double place = std::clamp(double(start) + steps, 0.0, double(count - 1));
    return int(place);
}

QList<NotchTab> moved(const QList<NotchTab>& order, NotchTab tab, int to)
{
    QList<NotchTab> result = order;
    const qsizetype from = result.indexOf(tab);
    if (from < 0)
        return result;
    // Removing first makes `to` the final index in either direction, with no correction for the
    // gap left behind.
    result.removeAt(from);
    result.insert(std::clamp<qsizetype>(to, 0, result.size()), tab);
    return result;
}

std::optional<QList<NotchTab>> rowDrag(const QList<NotchTab>& order, NotchTab tab, int dragStart, double dragY)
{
    const qsizetype current = order.indexOf(tab);
    if (current < 0)
        return std::nullopt;
    const int to = target(dragStart, dragY, rowHeight, int(order.size()));
    if (to == current)
        return std::nullopt;
    return moved(order, tab, to);
}

std::optional<QList<NotchTab>> barDrag(const QList<NotchTab>& order, const QList<NotchTab>& visible, NotchTab tab,
                                       int barStart, double barDx)
{
    const qsizetype current = visible.indexOf(tab);
    if (current < 0)
        return std::nullopt;
    const int place = target(barStart, barDx, barPitch, int(visible.size()));
    if (place == current)
        return std::nullopt;
    // The visible index is translated through the tab now standing there. With order A, H, B, C
    // and H hidden, dragging A one place right targets B at full index 2 and yields H, B, A, C.
    const qsizetype to = order.indexOf(visible.at(place));
    if (to < 0)
        return std::nullopt;
    return moved(order, tab, int(to));
}

// Once the order has moved the tab from 1 to 2, a 40-point drag at pitch 34 leaves only 6 points
// to draw.
double shift(double translation, double pitch, int current, int start)
{
    return translation - pitch * (current - start);
}

QString joined(const QList<NotchTab>& order)
{
    QStringList names;
    for (NotchTab tab : order)
        names.append(tab.rawValue());
    return names.join(u',');
}

bool isToggleLocked(int enabledCount, bool isOn)
{
    return enabledCount == 1 && isOn;
}

}  // namespace kovra::TabOrderDrag
