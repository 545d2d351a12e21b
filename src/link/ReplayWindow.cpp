/*
 * Keeps each id in a hash for look-ups and in a map sorted by stamp for pruning, both changed
 * together.
 */
#include "link/ReplayWindow.h"

namespace kovra {

ReplayWindow::ReplayWindow(std::initializer_list<std::pair<QString, double>> entries)
{
    for (const auto& [id, stamp] : entries) {
        // A repeated id keeps its first stamp, so the map gets no second entry for it.
        if (!contains(id))
            insert(id, stamp);
    }
}

void ReplayWindow::insert(const QString& id, double stamp)
{
    stamps_.insert(id, stamp);
    byStamp_.emplace(stamp, id);
}

void ReplayWindow::prune(double now, double window)
{
    // An entry exactly `window` old leaves: 100 - 40 < 60 is false.
    while (!byStamp_.empty() && !(now - byStamp_.begin()->first < window)) {
        stamps_.remove(byStamp_.begin()->second);
        byStamp_.erase(byStamp_.begin());
    }
}

}  // namespace kovra
