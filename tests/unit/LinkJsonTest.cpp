/*
 * Checks how link messages are read from and written to JSON. Reading returns an empty optional
 * when a message is not acceptable, so most cases only ask whether a value came back. The other
 * tests compare single fields, and round trips through toJson and the matching reader confirm that
 * nothing is lost on the way, large integers and binary data in particular.
 */
#include "link/LinkJson.h"

#include <gtest/gtest.h>

namespace kovra::LinkProtocol {
namespace {

TEST(LinkJsonTest, RequestReadingIsStrict)
{
    struct Case {
        const char* name;
        const char* json;
        bool valid;
    };
    // id, ts and type are required and have to be of the right type. The other fields may be
    // missing or null, but a value of the wrong type rejects the whole message, also when it sits
    // inside an entry of files. Unknown keys are ignored. Whole numbers may be written as 1.0 or
    // 6e5, but 1.5 is refused. The largest accepted offset is 9223372036854775807, the top of a
    // signed 64-bit integer, and one more is refused.
    const Case cases[] = {
        {"minimal", R"({"id":"a","ts":1.5,"type":"push"})", true},
        {"every field", R"({"id":"a","ts":1,"type":"t","text":"x","transfer":"T","name":"n","offset":0,"total":9,)"
                        R"("data":"AAEC","files":[{"id":"i","name":"f","size":3}],"bulk":true})",
            true},
        {"nulls are absent", R"({"id":"a","ts":1,"type":"t","text":null,"offset":null,"data":null,"files":null})", true},
        {"unknown keys ignored", R"({"id":"a","ts":1,"type":"t","extra":{"deep":[1,2]}})", true},
        {"integral double offset", R"({"id":"a","ts":1,"type":"t","offset":1.0})", true},
        {"exponent offset", R"({"id":"a","ts":1,"type":"t","offset":6e5})", true},
        {"largest offset", R"({"id":"a","ts":1,"type":"t","offset":9223372036854775807})", true},
        {"empty data", R"({"id":"a","ts":1,"type":"t","data":""})", true},
        {"missing id", R"({"ts":1,"type":"t"})", false},
        {"missing ts", R"({"id":"a","type":"t"})", false},
        {"missing type", R"({"id":"a","ts":1})", false},
        {"numeric id", R"({"id":5,"ts":1,"type":"t"})", false},
        {"string ts", R"({"id":"a","ts":"1","type":"t"})", false},
        {"null ts", R"({"id":"a","ts":null,"type":"t"})", false},
        {"fractional offset", R"({"id":"a","ts":1,"type":"t","offset":1.5})", false},
        {"fractional total", R"({"id":"a","ts":1,"type":"t","total":0.25})", false},
        {"offset past 64 bits", R"({"id":"a","ts":1,"type":"t","offset":9223372036854775808})", false},
        {"string offset", R"({"id":"a","ts":1,"type":"t","offset":"5"})", false},
        {"bool offset", R"({"id":"a","ts":1,"type":"t","offset":true})", false},
        {"number text", R"({"id":"a","ts":1,"type":"t","text":5})", false},
        {"string bulk", R"({"id":"a","ts":1,"type":"t","bulk":"true"})", false},
        {"unpadded data", R"({"id":"a","ts":1,"type":"t","data":"AA"})", false},
        {"data with a bad character", R"({"id":"a","ts":1,"type":"t","data":"AA*="})", false},
        {"url-safe data", R"({"id":"a","ts":1,"type":"t","data":"AQI-"})", false},
        {"data with a line break", R"({"id":"a","ts":1,"type":"t","data":"AQID\nAQID"})", false},
        {"data with inner padding", R"({"id":"a","ts":1,"type":"t","data":"AA==AA=="})", false},
        {"numeric data", R"({"id":"a","ts":1,"type":"t","data":12})", false},
        {"files not a list", R"({"id":"a","ts":1,"type":"t","files":{}})", false},
        {"file without size", R"({"id":"a","ts":1,"type":"t","files":[{"id":"i","name":"f"}]})", false},
        {"file with fractional size", R"({"id":"a","ts":1,"type":"t","files":[{"id":"i","name":"f","size":1.5}]})", false},
        {"file not an object", R"({"id":"a","ts":1,"type":"t","files":["f"]})", false},
        {"array", R"([1,2])", false},
        {"not JSON", "hello", false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The data cases allow one form of Base64: the standard alphabet, with padding, and
        // without line breaks. "AA" lacks its padding, "AQI-" uses the URL-safe alphabet, and
        // "AA==AA==" has padding in the middle. An empty string is accepted as empty data.
        EXPECT_EQ(requestFromJson(QByteArray(c.json)).has_value(), c.valid);
    }
}

TEST(LinkJsonTest, RequestFieldsReadExactly)
{
    const std::optional<Request> request = requestFromJson(
        R"({"id":"Ab-1","ts":1700000000123.5,"type":"chunk","offset":9007199254740993,"total":0,"data":"AAEC",)"
        R"("files":[{"id":"i","name":"a b.txt","size":12}],"bulk":false})");
    ASSERT_TRUE(request);
    // An empty optional equals no value, so the comparisons of optional fields below also prove
    // that the field is present.
    EXPECT_EQ(request->id, "Ab-1");
    EXPECT_EQ(request->ts, 1700000000123.5);
    // The value is 2^53 + 1; going through a double would turn it into 9007199254740992.
    EXPECT_EQ(request->offset, 9007199254740993LL);  // beyond a double's exact integers
    // Zero was sent, so it has to arrive as zero and not as an absent field, just as bulk has to
    // arrive as false.
    EXPECT_EQ(request->total, 0);
    // The length is given because the first byte is zero and would otherwise end the string at
    // once.
    EXPECT_EQ(request->data, QByteArray("\x00\x01\x02", 3));
    ASSERT_TRUE(request->files);
    EXPECT_EQ(*request->files, (QList<Offer>{{"i", "a b.txt", 12}}));
    EXPECT_EQ(request->bulk, false);
    EXPECT_FALSE(request->text);
}

TEST(LinkJsonTest, ReplyLeavesAbsentFieldsOutAndWritesPaddedBase64)
{
    Reply reply;
    reply.re = "r1";
    reply.ok = true;
    // The exact text shows that unset fields are left out and not written as null. It also fixes
    // the order of the keys: "ok" comes before "re", although re is set first.
    EXPECT_EQ(toJson(reply), R"({"ok":true,"re":"r1"})");
    reply.error = "Nope";
    reply.data = QByteArray("\xff\x00", 2);
    reply.files = QList<Offer>{{"u", "n", 5}};
    reply.bulk = true;
    const QByteArray json = toJson(reply);
    // The bytes ff 00 become "/wA=": two bytes fill three characters, and one "=" completes the
    // group of four. The slash shows that the standard alphabet is used.
    EXPECT_TRUE(json.contains(R"("data":"/wA=")")) << json.constData();
    const std::optional<Reply> back = replyFromJson(json);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->re, "r1");
    EXPECT_EQ(back->error, "Nope");
    EXPECT_EQ(back->data, reply.data);
    EXPECT_EQ(back->files, reply.files);
    EXPECT_EQ(back->bulk, true);
    EXPECT_FALSE(back->text);
    // A reply has to carry both fields: ok must be a boolean, so "yes" is refused, and a reply
    // without re is refused as well.
    EXPECT_FALSE(replyFromJson(R"({"re":"r","ok":"yes"})"));
    EXPECT_FALSE(replyFromJson(R"({"ok":true})"));
}

TEST(LinkJsonTest, RequestRoundTripKeepsLargeIntegersExact)
{
    Request request;
    request.id = "x";
    request.ts = 1700000000123;
    request.type = "t";
    // This is the largest signed 64-bit value. If writing or reading went through a double, it
    // would be rounded up to 2^63 and no longer fit.
    request.offset = 9223372036854775807LL;
    // Covers a character outside ASCII and quotes that have to be escaped inside a JSON string.
    request.text = QStringLiteral("caf\u00e9 \"quoted\"");
    const std::optional<Request> back = requestFromJson(toJson(request));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->offset, request.offset);
    EXPECT_EQ(back->text, request.text);
    EXPECT_EQ(back->ts, request.ts);
}

}  // namespace
}  // namespace kovra::LinkProtocol
