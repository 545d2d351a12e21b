#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <algorithm>
#include <chrono>
#include <optional>

// What avahi-daemon advertises, as `avahi-browse -rtp` reports it (the daemon's own view, resolved).
namespace kovra::test {

struct BrowsedService {
    QString name;
    QString type;
    QString address;
    quint16 port = 0;
    QList<QByteArray> txt;  // "key=value" strings, raw bytes

    QByteArray txtValue(const QByteArray& key) const;
};

// Every resolved service of `type` ("_kovralink._tcp"), once per name: the complete list, or nothing when
// avahi-browse did not finish within `limit`. It never finishes when a service it listed goes away while
// it resolves it (it keeps waiting for that resolution), as one withdrawn a moment ago may.
std::optional<QList<BrowsedService>> browse(const QString& type,
    std::chrono::milliseconds limit = std::chrono::seconds(4));

// Browses until `predicate` holds for a complete list or `limit` passed; the last complete list seen. Not
// one complete list in all that time fails the test (an empty list would vouch for any absence).
template <class Predicate>
QList<BrowsedService> browseUntil(const QString& type, Predicate predicate,
    std::chrono::milliseconds limit = std::chrono::seconds(15));

// Restarts avahi-daemon (only inside the test namespace of scripts/test-services); false on failure.
bool restartAvahiDaemon();

}  // namespace kovra::test

#include <QThread>

#include <gtest/gtest.h>

template <class Predicate>
QList<kovra::test::BrowsedService> kovra::test::browseUntil(
    const QString& type, Predicate predicate, std::chrono::milliseconds limit)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + limit;
    QList<BrowsedService> last;
    bool isAnyComplete = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            if (!isAnyComplete)
                ADD_FAILURE() << "avahi-browse never finished within " << limit.count() << " ms";
            return last;
        }
        // A browse cut short tells nothing (not even that a service is gone): ask again.
        if (std::optional<QList<BrowsedService>> found = browse(type, std::min(left, std::chrono::milliseconds(4000)))) {
            last = *found;
            isAnyComplete = true;
            if (predicate(last))
                return last;
        }
        QThread::msleep(100);
    }
}
