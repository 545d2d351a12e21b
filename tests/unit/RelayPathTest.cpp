/*
 * Checks two decisions about relayed files: whether a manifest's chunk count fits its size, and
 * which waiting files are taken next. Files with the same batch id form a group, which is complete
 * when it has exactly as many files as its count says, and a file without a batch is a group of
 * its own. Both decisions work on plain values, so the tests are tables of inputs and expected
 * results.
 */
#include "phone/RelayPath.h"

#include <gtest/gtest.h>

#include <limits>

namespace kovra {
namespace {

using File = RelayPath::File;

// Without batch and count this describes a lone file. The name is the same for all, so the files
// below are told apart by the first string in File.
CloudFiles::Manifest manifest(qint64 size, qint64 chunks, double ts = 1, std::optional<QString> batch = {},
                              std::optional<qint64> count = {})
{
    return {QStringLiteral("f"), size, chunks, ts, std::move(batch), count};
}

TEST(RelayPathTest, ConsistentManifests)
{
    struct Case {
        const char* name;
        qint64 size;
        qint64 chunks;
        bool kept;
    };
    const qint64 largest = std::numeric_limits<qint64>::max();
    // The count must be the size divided by 600,000 and rounded up, with at least one chunk:
    // 1,200,001 bytes need 3, exactly 600,000 need 1 and an empty file still needs 1.
    const Case cases[] = {
        {"1,200,001 bytes in 2 chunks", 1'200'001, 2, false},
        {"1,200,001 bytes in 3 chunks", 1'200'001, 3, true},
        {"empty in 1 chunk", 0, 1, true},
        {"empty in 0 chunks", 0, 0, false},
        {"600,000 bytes in 1 chunk", 600'000, 1, true},
        {"600,000 bytes in 2 chunks", 600'000, 2, false},
        {"negative size", -1, 1, false},
        {"size too large to round up", largest, largest / 600'000 + 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RelayPath::isConsistent(manifest(c.size, c.chunks)), c.kept);
    }
}

TEST(RelayPathTest, ChoosesTheOldestCompleteBatch)
{
    const File loneOld{QStringLiteral("a"), manifest(1, 1, 5)};
    const File pairFirst{QStringLiteral("b"), manifest(1, 1, 3, QStringLiteral("B"), 2)};
    const File pairSecond{QStringLiteral("c"), manifest(1, 1, 1, QStringLiteral("B"), 2)};
    const File halfOfThree{QStringLiteral("d"), manifest(1, 1, 0, QStringLiteral("C"), 3)};
    const File tieLater{QStringLiteral("e"), manifest(1, 1, 5)};
    const File countOneBatch{QStringLiteral("g"), manifest(1, 1, 4, QStringLiteral("G"), 1)};
    struct Case {
        const char* name;
        QList<File> files;
        std::optional<QList<File>> chosen;
    };
    // The lowest ts among the complete groups wins: the batch of one has 4 and beats the lone
    // file's 5. halfOfThree has 0 but is one file of three, so it is passed over. Three files
    // under a count of 2 are not complete either, as the numbers must be equal.
    const Case cases[] = {
        {"nothing", {}, std::nullopt},
        {"one of a pair is not offered", {pairFirst}, std::nullopt},
        {"the whole pair is one batch, in list order", {pairFirst, loneOld, pairSecond}, QList<File>{pairFirst, pairSecond}},
        {"the first file's ts decides, not the oldest file", {loneOld, pairFirst, pairSecond}, QList<File>{pairFirst, pairSecond}},
        {"an incomplete batch is passed over however old", {halfOfThree, loneOld}, QList<File>{loneOld}},
        {"equal ts: the group met first stays", {loneOld, tieLater}, QList<File>{loneOld}},
        {"a batch of one", {loneOld, countOneBatch}, QList<File>{countOneBatch}},
        {"a batch with more files than its count is incomplete",
         {pairFirst, pairSecond, File{QStringLiteral("h"), manifest(1, 1, 0, QStringLiteral("B"), 2)}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RelayPath::chooseBatch(c.files), c.chosen);
    }
}

}  // namespace
}  // namespace kovra
