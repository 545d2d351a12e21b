/*
 * Turns the fdinfo text of DRM descriptors into per-client engine counters, then turns two sets of
 * those counters into a load per card. Parsing gathers the lines in whatever order they come and
 * joins cycle counts, clocks and capacities only once the text is used up. The load step matches
 * clients by card and id, takes the growth of each counter, and reduces it to one fraction per
 * card. Both functions keep no state, so the caller holds the earlier sample and the time between
 * the two.
 */
#include "system/DrmClientUsage.h"

#include "system/SysfsFiles.h"

#include <algorithm>

namespace kovra {

namespace {

// "123 ns" or "123": the number; any other unit is not a time this reads.
std::optional<quint64> nanoseconds(QByteArrayView value)
{
    value = value.trimmed();
    if (value.endsWith("ns"))
        value.chop(2);
    return sysfs::parseUnsigned(value);
}

}  // namespace

std::optional<DrmClient> parseDrmFdinfo(QByteArrayView text)
{
    DrmClient client;
    bool hasId = false;
    QMap<QString, quint64> cycles;
    QMap<QString, quint64> totals;
    QMap<QString, quint64> capacities;
    while (!text.isEmpty()) {
        const qsizetype end = text.indexOf('\n');
        const QByteArrayView line = end < 0 ? text : text.first(end);
        // The rest of the text is cut off before the line is judged, so a skipped line still moves
        // the loop on; a last line without a line break is read too.
        text = end < 0 ? QByteArrayView() : text.sliced(end + 1);
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArrayView key = line.first(colon).trimmed();
        const QByteArrayView value = line.sliced(colon + 1).trimmed();
        const auto named = [&](QByteArrayView prefix) {
            return QString::fromLatin1(key.sliced(prefix.size()));
        };
        if (key == "drm-client-id") {
            if (const std::optional<quint64> id = sysfs::parseUnsigned(value)) {
                client.id = *id;
                hasId = true;
            }
        } else if (key == "drm-pdev") {
            client.card = QString::fromLatin1(value);
        } else if (key.startsWith("drm-engine-capacity-")) {
            // Tested ahead of the plain engine prefix, which these keys also match: otherwise
            // `drm-engine-capacity-x` would become an engine called `capacity-x`. A capacity of
            // zero is dropped, leaving the default of 1.
            if (const std::optional<quint64> n = sysfs::parseUnsigned(value); n && *n > 0)
                capacities.insert(named("drm-engine-capacity-"), *n);
        } else if (key.startsWith("drm-engine-")) {
            if (const std::optional<quint64> ns = nanoseconds(value))
                client.engines[named("drm-engine-")].busy = *ns;
        } else if (key.startsWith("drm-total-cycles-")) {
            if (const std::optional<quint64> n = sysfs::parseUnsigned(value))
                totals.insert(named("drm-total-cycles-"), *n);
        } else if (key.startsWith("drm-cycles-")) {
            if (const std::optional<quint64> n = sysfs::parseUnsigned(value))
                cycles.insert(named("drm-cycles-"), *n);
        }
    }
    if (!hasId)
        return std::nullopt;
    // Cycles mean nothing without the clock they count against.
    for (auto it = cycles.cbegin(); it != cycles.cend(); ++it)
        if (totals.contains(it.key()))
            client.engines[it.key()] = DrmClient::Engine{it.value(), totals.value(it.key()), 1};
    // Applied last because the cycle entries above replace the whole engine with capacity 1. A
    // capacity without a counter must not create an engine.
    for (auto it = capacities.cbegin(); it != capacities.cend(); ++it)
        if (client.engines.contains(it.key()))
            client.engines[it.key()].capacity = it.value();
    return client;
}

QMap<QString, double> drmCardLoads(const DrmClients& before, const DrmClients& after, std::chrono::nanoseconds elapsed)
{
    // Per card, per engine class: the summed share of that class's time the clients kept busy.
    QMap<QString, QMap<QString, double>> shares;
    QMap<QString, double> loads;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        const DrmClient& now = it.value();
        if (now.card.isEmpty() || now.engines.isEmpty())
            continue;
        // Listed at 0 before the earlier sample is consulted, so a card whose clients are all new
        // still appears.
        loads.insert(now.card, 0);
        const auto earlier = before.find(it.key());
        if (earlier == before.end())
            continue;
        for (auto engine = now.engines.cbegin(); engine != now.engines.cend(); ++engine) {
            const auto then = earlier->engines.find(engine.key());
            // The counters are unsigned, so a smaller value would wrap to a huge difference;
            // nanoseconds and cycles cannot be subtracted from each other either.
            if (then == earlier->engines.end() || engine->busy < then->busy
                || engine->totalCycles.has_value() != then->totalCycles.has_value())
                continue;
            double share = 0;
            if (engine->totalCycles) {
                if (*engine->totalCycles <= *then->totalCycles)
                    continue;
                share = double(engine->busy - then->busy) / double(*engine->totalCycles - *then->totalCycles);
            } else {
                if (elapsed.count() <= 0)
                    continue;
                share = double(engine->busy - then->busy) / double(elapsed.count());
            }
            // Shares of different clients add up: 500 ms busy in a 1 s interval on a class of
            // capacity 2 adds 0.25.
            shares[now.card][engine.key()] += share / double(std::max<quint64>(engine->capacity, 1));
        }
    }
    for (auto card = shares.cbegin(); card != shares.cend(); ++card) {
        double busiest = 0;
        for (const double share : card.value())
            busiest = std::max(busiest, share);
        // Capped only after summing: clients at 0.7 and 0.6 on one engine class give 1.3, reported
        // as 1.0.
        loads.insert(card.key(), std::min(busiest, 1.0));
    }
    return loads;
}

}  // namespace kovra
