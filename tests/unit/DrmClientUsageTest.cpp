/*
 * Checks how DRM fdinfo text becomes a client with engine counters, and how two samples of such
 * clients become a load per card. parseDrmFdinfo is compared with whole expected clients, so an
 * extra or missing engine fails too. drmCardLoads takes a sample before, one after and the time
 * between; the small builders below keep those samples readable. Counters come in two kinds,
 * nanoseconds measured against the elapsed time and cycles measured against a clock of their own.
 */
#include "system/DrmClientUsage.h"

#include <gtest/gtest.h>

namespace kovra {
namespace {

using namespace std::chrono_literals;
using Engine = DrmClient::Engine;

TEST(DrmClientUsageTest, FdinfoParsesTheClientAndItsEngines)
{
    struct Case {
        const char* name;
        QByteArray text;
        std::optional<DrmClient> client;
    };
    // Without a readable client id there is no client at all; other damage costs just the engine
    // concerned. In the garbled case "lots" is no number and "us" is not the expected unit, so
    // both engines vanish, while a capacity of 0 is ignored and copy keeps 1.
    const Case cases[] = {
        {"i915: busy nanoseconds and a capacity",
         "pos:\t0\nflags:\t02100002\nmnt_id:\t24\ndrm-driver:\ti915\ndrm-client-id:\t7\ndrm-pdev:\t0000:00:02.0\n"
         "drm-engine-render:\t25662044495 ns\ndrm-engine-video:\t10 ns\ndrm-engine-capacity-video:\t2\n",
         DrmClient{"0000:00:02.0", 7, {{"render", Engine{25662044495, std::nullopt, 1}}, {"video", Engine{10, std::nullopt, 2}}}}},
        {"xe: cycles against the GPU clock",
         "drm-driver:\txe\ndrm-client-id:\t3\ndrm-pdev:\t0000:03:00.0\ndrm-total-gtt:\t192 KiB\n"
         "drm-cycles-rcs:\t28257900\ndrm-total-cycles-rcs:\t7655183225\ndrm-cycles-vcs:\t0\n"
         "drm-total-cycles-vcs:\t7655183225\ndrm-engine-capacity-vcs:\t2\n",
         DrmClient{"0000:03:00.0", 3, {{"rcs", Engine{28257900, 7655183225, 1}}, {"vcs", Engine{0, 7655183225, 2}}}}},
        {"cycles without their clock are left out", "drm-client-id: 3\ndrm-cycles-rcs: 5\n", DrmClient{"", 3, {}}},
        {"a client with no engine statistics", "drm-driver: virtio_gpu\ndrm-client-id: 1\n", DrmClient{"", 1, {}}},
        {"garbled counters cost only themselves",
         "drm-client-id: 2\ndrm-pdev: p\ndrm-engine-render: lots ns\ndrm-engine-copy: 5 ns\ndrm-engine-capacity-copy: 0\n"
         "drm-engine-video: 12 us\nno colon here\n:\n",
         DrmClient{"p", 2, {{"copy", Engine{5, std::nullopt, 1}}}}},
        {"no client id: not a DRM descriptor", "pos:\t0\nflags:\t02\nmnt_id:\t20\nino:\t1\n", std::nullopt},
        {"a garbled client id", "drm-client-id: x7\ndrm-engine-render: 5 ns\n", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseDrmFdinfo(c.text), c.client);
    }
}

DrmClient client(const QString& card, quint64 id, QMap<QString, Engine> engines)
{
    return DrmClient{card, id, std::move(engines)};
}

// Keyed by card and id together, since two cards may both have a client 1. Repeating a pair would
// replace the earlier client.
DrmClients clients(std::initializer_list<DrmClient> list)
{
    DrmClients all;
    for (const DrmClient& c : list)
        all.insert({c.card, c.id}, c);
    return all;
}

// A counter without a clock, so its load is busy time over elapsed time and capacity.
Engine ns(quint64 busy, quint64 capacity = 1)
{
    return Engine{busy, std::nullopt, capacity};
}

TEST(DrmClientUsageTest, CardLoadIsTheBusiestEngineSummedOverClients)
{
    const QString a = "0000:00:02.0";
    const QString b = "0000:03:00.0";
    struct Case {
        const char* name;
        DrmClients before;
        DrmClients after;
        std::chrono::nanoseconds elapsed;
        QMap<QString, double> loads;
    };
    // In the first case the gains are 300 and 100 of 1000 ns, together 0.4. Two engines offer
    // twice the time, so 1000 / (2 × 1000) = 0.5. The cycle counter uses its own clock: 250 /
    // (2000 - 1000) = 0.25. A missing or higher earlier counter gives 0 for that interval, and so
    // does a clock that stood still, where a division by zero would threaten.
    const Case cases[] = {
        {"two clients on one engine add up",
         clients({client(a, 1, {{"render", ns(0)}}), client(a, 2, {{"render", ns(100)}})}),
         clients({client(a, 1, {{"render", ns(300)}}), client(a, 2, {{"render", ns(200)}})}), 1000ns, {{a, 0.4}}},
        {"the busiest engine is the card's",
         clients({client(a, 1, {{"render", ns(0)}, {"copy", ns(0)}})}),
         clients({client(a, 1, {{"render", ns(100)}, {"copy", ns(700)}})}), 1000ns, {{a, 0.7}}},
        {"an engine class with two engines counts half",
         clients({client(a, 1, {{"video", ns(0, 2)}})}), clients({client(a, 1, {{"video", ns(1000, 2)}})}), 1000ns,
         {{a, 0.5}}},
        {"more than the interval is full, no more", clients({client(a, 1, {{"render", ns(0)}})}),
         clients({client(a, 1, {{"render", ns(5000)}})}), 1000ns, {{a, 1.0}}},
        {"cards are apart",
         clients({client(a, 1, {{"render", ns(0)}}), client(b, 1, {{"rcs", Engine{0, 1000, 1}}})}),
         clients({client(a, 1, {{"render", ns(100)}}), client(b, 1, {{"rcs", Engine{250, 2000, 1}}})}), 1000ns,
         {{a, 0.1}, {b, 0.25}}},
        {"a new client counts from its next sample", {}, clients({client(a, 5, {{"render", ns(900)}})}), 1000ns, {{a, 0.0}}},
        {"a counter that went back is a new client", clients({client(a, 1, {{"render", ns(900)}})}),
         clients({client(a, 1, {{"render", ns(10)}})}), 1000ns, {{a, 0.0}}},
        {"a client that ended leaves the card idle", clients({client(a, 1, {{"render", ns(0)}})}), {}, 1000ns, {}},
        {"no time passed", clients({client(a, 1, {{"render", ns(0)}})}), clients({client(a, 1, {{"render", ns(10)}})}),
         0ns, {{a, 0.0}}},
        {"a clock that did not move", clients({client(b, 1, {{"rcs", Engine{0, 1000, 1}}})}),
         clients({client(b, 1, {{"rcs", Engine{10, 1000, 1}}})}), 1000ns, {{b, 0.0}}},
        {"clients without engines or card are not sources", {}, clients({client(a, 1, {}), client("", 2, {{"render", ns(0)}})}),
         1000ns, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QMap<QString, double> loads = drmCardLoads(c.before, c.after, c.elapsed);
        // The keys must match first: value() gives 0 for an absent card, so the loop alone could
        // not tell an idle card from a missing one.
        ASSERT_EQ(loads.keys(), c.loads.keys());
        for (auto it = c.loads.cbegin(); it != c.loads.cend(); ++it)
            EXPECT_DOUBLE_EQ(loads.value(it.key()), it.value()) << it.key().toStdString();
    }
}

}  // namespace
}  // namespace kovra
