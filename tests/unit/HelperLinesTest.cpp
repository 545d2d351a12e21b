/*
 * Covers two stages of reading a helper's output. A buffer collects bytes as they arrive and
 * returns the lines completed so far, then a reader turns one line of JSON into a pid and a map of
 * media values. Bad input must stay contained: an overlong line is dropped up to its line feed,
 * and a malformed value costs only its own key.
 */
#include "system/HelperLines.h"

#include "system/MediaRemote.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace kovra {
namespace {

TEST(HelperLinesTest, CutsLinesAtEachLineFeedAndKeepsTheRest)
{
    HelperLineBuffer buffer;
    EXPECT_TRUE(buffer.append("{\"title\":").isEmpty());
    // The first line is joined from both calls, and two line feeds in a row give an empty line.
    // The 3 bytes after the last line feed stay pending.
    EXPECT_EQ(buffer.append("\"a\"}\n{}\n\n{\"x"), (QList<QByteArray>{"{\"title\":\"a\"}", "{}", ""}));
    EXPECT_EQ(buffer.pendingBytes(), 3);
    EXPECT_EQ(buffer.append("\":1}\n"), QList<QByteArray>{"{\"x\":1}"});
    EXPECT_EQ(buffer.pendingBytes(), 0);
}

TEST(HelperLinesTest, DropsALineLongerThanTheCapAndCarriesOn)
{
    // With a cap of 8, ten bytes without a line feed are thrown away at once. The rest of that
    // line, "abcdef", is skipped too although it is short, and reading resumes after its line
    // feed.
    HelperLineBuffer buffer(8);
    EXPECT_TRUE(buffer.append("0123456789").isEmpty());
    EXPECT_EQ(buffer.pendingBytes(), 0);
    EXPECT_TRUE(buffer.append("abc").isEmpty());
    EXPECT_EQ(buffer.append("def\n{}\n"), QList<QByteArray>{"{}"});
}

TEST(HelperLinesTest, ReadsTheKeysOfTheLineProtocol)
{
    const std::optional<HelperSnapshot> snapshot = readHelperLine(
        R"({"title":"Song","artist":"Band","rate":1,"duration":200,"elapsed":5.5,"assetURL":"file:///m/a.mp3",)"
        R"("timestamp":1700000000.25,"artwork":"iVBORw0KGgo=","pid":4242,"other":true})");
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->pid, 4242);
    const QVariantMap& info = snapshot->info;
    EXPECT_EQ(info.value(MediaInfoKey::title).toString(), "Song");
    EXPECT_EQ(info.value(MediaInfoKey::artist).toString(), "Band");
    EXPECT_EQ(info.value(MediaInfoKey::playbackRate).toDouble(), 1.0);
    EXPECT_EQ(info.value(MediaInfoKey::duration).toDouble(), 200.0);
    EXPECT_EQ(info.value(MediaInfoKey::elapsedTime).toDouble(), 5.5);
    EXPECT_EQ(info.value(MediaInfoKey::assetURL).toString(), "file:///m/a.mp3");
    // The protocol gives seconds with a fraction: 1700000000.25 s becomes 1700000000250 ms.
    EXPECT_EQ(info.value(MediaInfoKey::timestamp).toDateTime().toMSecsSinceEpoch(), 1700000000250);
    // The artwork travels as base64 and is stored decoded.
    EXPECT_EQ(info.value(MediaInfoKey::artworkData).toByteArray(), QByteArray("\x89PNG\r\n\x1a\n"));
    // The line has ten keys. pid goes into its own field and the unknown "other" is left out,
    // which leaves 8.
    EXPECT_EQ(info.size(), 8);
}

TEST(HelperLinesTest, KeepsOnlyWhatHasTheRightShape)
{
    // Only a line that is not a JSON object gives no snapshot. Otherwise an unusable pid counts as
    // 0: 4294967296 is 2^32 and does not fit into 32 bits, and 12.5 is not cut to 12. Base64 is
    // read strictly, so missing padding or a stray character drops the artwork.
    struct Case {
        const char* name;
        QByteArray line;
        bool isObject;
        qint32 pid;
        QStringList keys;
    } cases[] = {
        {"the empty object", "{}", true, 0, {}},
        {"garbage", "not json", false, 0, {}},
        {"an array", "[1,2]", false, 0, {}},
        {"a string", "\"x\"", false, 0, {}},
        {"the empty line", "", false, 0, {}},
        {"a pid past 32 bits", R"({"pid":4294967296})", true, 0, {}},
        {"a negative pid in range", R"({"pid":-5})", true, -5, {}},
        {"a fractional pid", R"({"pid":12.5})", true, 0, {}},
        {"a pid as text", R"({"pid":"12"})", true, 0, {}},
        {"a title of the wrong type is copied for the parse step to ignore", R"({"title":5})", true, 0,
         {MediaInfoKey::title}},
        {"a timestamp as text", R"({"timestamp":"today"})", true, 0, {}},
        {"an absurd timestamp", R"({"timestamp":1e300})", true, 0, {}},
        {"artwork with a line break", R"({"artwork":"iVBO\nRw0KGgo="})", true, 0, {}},
        {"artwork without padding", R"({"artwork":"iVBORw0KGgo"})", true, 0, {}},
        {"artwork with a bad character", R"({"artwork":"iVBO*w0KGgo="})", true, 0, {}},
        {"artwork as a number", R"({"artwork":12})", true, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<HelperSnapshot> snapshot = readHelperLine(c.line);
        ASSERT_EQ(snapshot.has_value(), c.isObject);
        // Rows without a snapshot end here, as there is nothing to look into.
        if (!snapshot)
            continue;
        EXPECT_EQ(snapshot->pid, c.pid);
        EXPECT_EQ(snapshot->info.keys(), c.keys);
    }
}

}  // namespace
}  // namespace kovra
