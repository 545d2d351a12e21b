#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>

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

// Every resolved service of `type` ("_kovralink._tcp"), once per name.
QList<BrowsedService> browse(const QString& type);

// Browses until `predicate` holds for the list or `limit` passed; the last list seen.
template <class Predicate>
QList<BrowsedService> browseUntil(const QString& type, Predicate predicate,
    std::chrono::milliseconds limit = std::chrono::seconds(10));

// Restarts avahi-daemon (only inside the test namespace of scripts/test-services); false on failure.
bool restartAvahiDaemon();

}  // namespace kovra::test

#include <QThread>

template <class Predicate>
QList<kovra::test::BrowsedService> kovra::test::browseUntil(
    const QString& type, Predicate predicate, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        QList<BrowsedService> found = browse(type);
        if (predicate(found) || std::chrono::steady_clock::now() >= deadline)
            return found;
        QThread::msleep(100);
    }
}
