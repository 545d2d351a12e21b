/*
 * Runs the request and reply protocol through both ends in one process: FakePhone seals a request,
 * respond opens it, applies the clock and replay rules, calls the handler and seals the answer,
 * and FakePhone opens that again. The fixture keeps what lasts between calls, namely the key, the
 * window of seen ids and a recorder that shows whether the handler ran. Frames that do not open
 * and replays are met with silence, while a wrong clock or a handler failure gets a sealed reply.
 */
#include "link/LinkProtocol.h"

#include "link/LinkJson.h"
#include "link/Seal.h"

#include "FakePhone.h"
#include "KnownAnswers.h"

#include <gtest/gtest.h>

namespace kovra::LinkProtocol {
namespace {

// Milliseconds, held as a double like the numbers in QJsonValue. Values of this size are exact in
// a double, so tests can rely on differences of a single millisecond.
constexpr double now = 1'700'000'000'000.0;

// A handler that records what it saw and echoes text and data back.
struct Recorder {
    QList<Request> requests;
    std::optional<QByteArray> replyData;

    // The lambda captures this, so the Recorder must outlive the handler. It reads replyData at
    // call time, which lets a test change the answer between requests.
    Handler handler()
    {
        return [this](const Request& request) {
            requests.append(request);
            Outcome outcome;
            outcome.ok = true;
            outcome.text = request.text;
            outcome.data = replyData;
            return outcome;
        };
    }
};

class LinkProtocolTest : public ::testing::Test {
protected:
    LinkProtocolTest() { phone.setLinkKey(key); }

    // Takes one payload through respond and lets the phone open what comes back. The seen window
    // and the recorder carry over from call to call, and the time is an argument, so no test here
    // depends on the real clock.
    std::optional<test::PhoneReply> answer(const QByteArray& payload, double at = now)
    {
        const std::optional<QByteArray> reply = respond(payload, key, at, seen, recorder.handler());
        return reply ? phone.open(*reply) : std::nullopt;
    }

    // With raw present the request goes out in framed form with raw as its tail; without it the
    // request is plain JSON. An empty but present raw still means framed.
    QByteArray sealedByPhone(QJsonObject request, const std::optional<QByteArray>& raw = {})
    {
        return *phone.seal(request, raw);
    }

    const QByteArray key = test::known::linkKey();
    test::FakePhone phone{1};
    Seen seen;
    Recorder recorder;
};

TEST_F(LinkProtocolTest, PhoneRequestsInEitherFormGetRepliesInTheRightForm)
{
    struct Case {
        const char* name;
        QJsonObject request;
        std::optional<QByteArray> raw;         // framed form when present
        std::optional<QByteArray> handlerData; // what the handler answers with
        std::optional<QByteArray> seenData;    // what the handler must see
        bool bulkReply;
    };
    // In the optional columns {} means absent, while QByteArray("") means present and empty; the
    // two must not be confused on the way through. Literals with zero bytes carry an explicit
    // length, because the constructor would otherwise stop at the first zero.
    const Case cases[] = {
        {"plain", {{"type", "push"}, {"text", "hi"}}, {}, {}, {}, false},
        {"plain with base64 data", {{"type", "chunk"}, {"data", "AAEC"}}, {}, {}, QByteArray("\0\1\2", 3), false},
        {"framed", {{"type", "chunk"}}, QByteArray("raw\0bytes", 9), {}, QByteArray("raw\0bytes", 9), false},
        {"framed with empty tail", {{"type", "chunk"}}, QByteArray(""), {}, QByteArray(""), false},
        {"framed tail replaces JSON data", {{"type", "chunk"}, {"data", "AAEC"}}, QByteArray("tail"), {}, QByteArray("tail"),
            false},
        {"bulk asked, data answered", {{"type", "get"}, {"bulk", true}}, {}, QByteArray(600000, 'z'), {}, true},
        {"bulk asked, empty data answered", {{"type", "get"}, {"bulk", true}}, {}, QByteArray(""), {}, true},
        {"bulk asked, no data answered", {{"type", "get"}, {"bulk", true}}, {}, {}, {}, false},
        {"data answered without bulk", {{"type", "get"}}, {}, QByteArray("\xff\xfe", 2), {}, false},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject request = c.request;
        // Ids run req-1, req-2 and so on. The seen window lasts for the whole loop, so a repeated
        // id would be dropped as a replay.
        request.insert("id", QStringLiteral("req-%1").arg(++index));
        request.insert("ts", now);
        recorder.requests.clear();
        recorder.replyData = c.handlerData;
        const std::optional<test::PhoneReply> reply = answer(sealedByPhone(request, c.raw));
        ASSERT_TRUE(reply);
        ASSERT_EQ(recorder.requests.size(), 1);
        // Both sides are optionals, so an empty tail that reached the handler as no data would
        // fail here.
        EXPECT_EQ(recorder.requests[0].data, c.seenData);
        EXPECT_EQ(reply->json.value("re").toString(), request.value("id").toString());
        EXPECT_EQ(reply->json.value("ok"), QJsonValue(true));
        EXPECT_EQ(reply->bulk, c.bulkReply);
        EXPECT_EQ(reply->data, c.handlerData);
        // Data travels inside the JSON only when the reply is not bulk. The 600000 bytes asked for
        // with bulk stay out of it, the two bytes answered without bulk go into it, and a bulk
        // request answered without data falls back to an ordinary reply.
        EXPECT_EQ(reply->json.contains("data"), c.handlerData.has_value() && !c.bulkReply);
    }
}

TEST_F(LinkProtocolTest, ClockRuleRefusesTwoMinutesOffEitherWayWithoutRunningTheHandler)
{
    struct Case {
        const char* name;
        double offset;
        bool accepted;
    };
    // The limit itself is refused: an offset of 120'000 ms fails on either side, 119'999 ms
    // passes.
    const Case cases[] = {
        {"two minutes behind", -120'000, false},
        {"two minutes ahead", 120'000, false},
        {"just inside behind", -119'999, true},
        {"just inside ahead", 119'999, true},
        {"far ahead", 998'000, false},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.requests.clear();
        const QString id = QStringLiteral("clock-%1").arg(++index);
        const QByteArray payload = sealedByPhone({{"id", id}, {"ts", now + c.offset}, {"type", "push"}});
        // A refused payload is sent twice, since its id must not be remembered: the second attempt
        // has to get the refusal again and not the silence of a replay. An accepted one is sent
        // once, because repeating it would be a replay.
        for (int attempt = 0; attempt < (c.accepted ? 1 : 2); ++attempt) {
            const std::optional<test::PhoneReply> reply = answer(payload);
            ASSERT_TRUE(reply);
            EXPECT_EQ(reply->json.value("ok").toBool(), c.accepted);
            if (!c.accepted) {
                EXPECT_EQ(reply->json.value("error").toString(), clockRefusal);
            }
        }
        EXPECT_EQ(recorder.requests.size(), c.accepted ? 1 : 0);
        EXPECT_EQ(seen.contains(id), c.accepted);
    }
}

TEST_F(LinkProtocolTest, ReplayedRequestGetsNoReplyAndRunsOnce)
{
    // Sealed once and sent twice, so the second arrival is the same bytes. It comes 1000 ms later,
    // well inside the clock rule, which leaves the replay rule as the only reason for silence.
    const QByteArray payload = sealedByPhone({{"id", "once"}, {"ts", now}, {"type", "push"}});
    EXPECT_TRUE(answer(payload));
    EXPECT_FALSE(answer(payload, now + 1000));
    // Another id with the same content is a new request.
    EXPECT_TRUE(answer(sealedByPhone({{"id", "ONCE"}, {"ts", now}, {"type", "push"}}), now + 1000));
    // The two runs belong to "once" and "ONCE", so ids are compared with case.
    EXPECT_EQ(recorder.requests.size(), 2);
}

TEST_F(LinkProtocolTest, WindowIsPrunedOnEveryOpenedRequestAndKeepsFutureStamps)
{
    // Measured at now, "old" is exactly 120'000 ms old and goes, "young" is one millisecond
    // younger and stays, and "ahead" stays because its stamp lies in the future.
    seen = {{"old", now - 120'000}, {"young", now - 119'999}, {"ahead", now + 500'000}};
    // Pruned even though this request is then refused by the clock rule.
    EXPECT_TRUE(answer(sealedByPhone({{"id", "late"}, {"ts", now - 500'000}, {"type", "push"}})));
    EXPECT_EQ(seen, (Seen{{"young", now - 119'999}, {"ahead", now + 500'000}}));
    // A frame that does not open leaves the window alone.
    const Seen before = seen;
    // At this later time pruning would drop both entries, as "young" would be 1'119'999 ms old and
    // "ahead" 500'000. The unchanged window therefore proves that no pruning took place.
    EXPECT_FALSE(answer("garbage that is long enough to be a sealed box", now + 1'000'000));
    EXPECT_EQ(seen, before);
}

TEST_F(LinkProtocolTest, ClockRuleComesBeforeTheReplayRule)
{
    // An id in the window sent again with a stale stamp gets the refusal, not silence.
    seen.insert("dup", now);
    // 200'000 ms is past the limit and "dup" is in the window, so both rules apply and only their
    // order decides the result.
    const std::optional<test::PhoneReply> reply =
        answer(sealedByPhone({{"id", "dup"}, {"ts", now - 200'000}, {"type", "push"}}));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->json.value("error").toString(), clockRefusal);
    EXPECT_TRUE(recorder.requests.isEmpty());
}

TEST_F(LinkProtocolTest, FramesThatDoNotOpenGetNoReply)
{
    const QByteArray requestLabel("KL-REQ1");
    // Seals with the right key, so the rows built with requestLabel get past decryption and fail
    // on their content.
    const auto sealedPlain = [&](const QByteArray& plaintext, const QByteArray& label) {
        return *Seal::seal(key, plaintext, label);
    };
    const QByteArray json = R"({"id":"x","ts":1700000000000,"type":"push"})";
    // The four-byte prefix announces more than the 43 bytes of JSON behind it, in whichever byte
    // order it is read.
    QByteArray announcesTooMuch = QByteArray("\0\0\1\0", 4) + json;
    struct Case {
        const char* name;
        QByteArray payload;
    };
    const Case cases[] = {
        {"empty", {}},
        {"shorter than nonce and tag", QByteArray(27, 'x')},
        {"wrong key", *Seal::seal(QByteArray(32, 'k'), json, requestLabel)},
        {"a reply sent back", sealedPlain(json, "KL-REP1")},
        {"one byte 0x00", sealedPlain(QByteArray(1, '\0'), requestLabel)},
        {"three bytes from 0x00", sealedPlain(QByteArray(3, '\0'), requestLabel)},
        {"framed, JSON longer than the plaintext", sealedPlain(announcesTooMuch, requestLabel)},
        {"missing ts", sealedPlain(R"({"id":"x","type":"push"})", requestLabel)},
        {"fractional offset", sealedPlain(R"({"id":"x","ts":1700000000000,"type":"t","offset":0.5})", requestLabel)},
        {"bad base64", sealedPlain(R"({"id":"x","ts":1700000000000,"type":"t","data":"A==="})", requestLabel)},
        {"empty plaintext", sealedPlain({}, requestLabel)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(respond(c.payload, key, now, seen, recorder.handler()));
    }
    // Neither the handler nor the window may be touched. Several rows carry the id "x", and a
    // malformed request must not use up an id that a proper one could still bring.
    EXPECT_TRUE(recorder.requests.isEmpty());
    EXPECT_TRUE(seen.isEmpty());
}

TEST_F(LinkProtocolTest, HandlerFailuresAreSealedReplies)
{
    // Leaves ok unset, which must come out as false. The error text and the file list are set
    // together, so a refusal has to carry both.
    const Handler refuse = [](const Request&) {
        Outcome outcome;
        outcome.error = QStringLiteral("Not ready");
        outcome.files = QList<Offer>{{"E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "a.txt", 3}};
        return outcome;
    };
    const std::optional<QByteArray> sealed =
        respond(sealedByPhone({{"id", "r"}, {"ts", now}, {"type", "pull"}}), key, now, seen, refuse);
    ASSERT_TRUE(sealed);
    // Opened with the program's own openReply and not by FakePhone, so this also covers the
    // program reading a reply.
    const std::optional<Reply> reply = openReply(*sealed, key);
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->ok);
    EXPECT_EQ(reply->error, "Not ready");
    EXPECT_EQ(reply->files->at(0).name, "a.txt");
}

TEST_F(LinkProtocolTest, ProgramSealedRequestsOpenForBothSides)
{
    Request request;
    request.id = "own";
    request.ts = now;
    request.type = "chunk";
    request.offset = 600000;
    // The tail is handed over beside the request and must come back in the data field of the
    // opened one, with the other fields intact.
    const std::optional<QByteArray> framed = sealFramed(request, "tail", key);
    ASSERT_TRUE(framed);
    const std::optional<Request> opened = openRequest(*framed, key);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->data, QByteArray("tail"));
    EXPECT_EQ(opened->offset, 600000);

    Reply reply;
    reply.re = "own";
    reply.ok = true;
    reply.text = "t";
    // Five zero bytes, so anything treating the bulk part as a C string would lose them.
    const std::optional<QByteArray> bulk = sealBulk(reply, QByteArray(5, '\0'), key);
    const std::optional<test::PhoneReply> atPhone = phone.open(*bulk);
    ASSERT_TRUE(atPhone);
    EXPECT_TRUE(atPhone->bulk);
    EXPECT_EQ(atPhone->data, QByteArray(5, '\0'));
    EXPECT_EQ(atPhone->json.value("text").toString(), "t");
    EXPECT_FALSE(openRequest(*bulk, key));  // the reply label never opens as a request
}

TEST_F(LinkProtocolTest, SelfCheckPasses)
{
    // The check gives a single truth value, so a failure here does not tell which step went wrong.
    EXPECT_TRUE(selfCheck());
}

}  // namespace
}  // namespace kovra::LinkProtocol
