#pragma once

#include <QHash>
#include <QString>

#include <initializer_list>
#include <map>
#include <utility>

namespace kovra {

// The ids of recent requests with their timestamps. A look-up is one hash probe and pruning takes only
// the entries that leave, oldest first, so a request costs the same however many came before it.
class ReplayWindow {
public:
    ReplayWindow() = default;
    ReplayWindow(std::initializer_list<std::pair<QString, double>> entries);

    bool contains(const QString& id) const { return stamps_.contains(id); }
    // Records `id` (not yet held) with its timestamp.
    void insert(const QString& id, double stamp);
    // Keeps exactly the entries younger than `window` at `now`; entries stamped ahead of `now` stay.
    void prune(double now, double window);

    qsizetype size() const { return stamps_.size(); }
    bool isEmpty() const { return stamps_.isEmpty(); }
    const QHash<QString, double>& entries() const { return stamps_; }
    bool operator==(const ReplayWindow& other) const { return stamps_ == other.stamps_; }

private:
    QHash<QString, double> stamps_;
    std::multimap<double, QString> byStamp_;  // oldest first
};

}  // namespace kovra
