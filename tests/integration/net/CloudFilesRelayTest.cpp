// The relay store over real HTTP on loopback, against the test relay.
#include "link/CloudFiles.h"
#include "link/CloudUpload.h"

#include "FileTestHelpers.h"
#include "LinkFixture.h"
#include "PhoneRelay.h"
#include "RelayTestServer.h"
#include "WaitFor.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace kovra {
namespace {

using test::RelayTestServer;

// Each test gets its own relay, key, phone and store, so no blobs, armed faults or request logs
// pass from one test to the next. Members are initialised in the order they are declared: relay
// and key have to stand above phone and cloud, whose initialisers read them.
class CloudFilesRelayTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    RelayTestServer relay;
    // The phone and the store both start from this one key. That is what lets one side open what
    // the other sealed and puts both in the same room on the relay.
    Seal::SymmetricKey key = *Seal::SymmetricKey::random();
    test::PhoneRelay phone{key.toByteArray()};
    CloudFiles cloud{CloudFiles::roomURL(relay.base(), key), key};
    const QString id = test::newId();

    // Turns a callback request into a value the test can look at. T stands in no parameter the
    // compiler could deduce it from, so the caller names it. With no answer in 30 seconds the
    // expectation fails and nullopt comes back, which is why the tests assert on the result before
    // they open it.
    template <class T, class Start>
    std::optional<CloudFiles::Result<T>> await(Start start)
    {
        // Two layers: the outer optional says whether an answer came, and the variant inside says
        // whether it was a value or a Problem.
        std::optional<CloudFiles::Result<T>> result;
        start([&](CloudFiles::Result<T> answer) { result = std::move(answer); });
        EXPECT_TRUE(test::waitFor([&] { return result.has_value(); }, std::chrono::seconds(30)));
        return result;
    }

    // One raw request under the small answer limit. `store` swaps in another CloudFiles, as for
    // the relay that does not exist; without it the fixture's own is used. A body of nullopt means
    // none is given, which differs from an empty one.
    std::optional<CloudFiles::Result<QByteArray>> call(const QByteArray& method, const QStringList& path,
                                                       std::optional<QByteArray> body = {}, const CloudFiles* store = nullptr)
    {
        const CloudFiles& used = store ? *store : cloud;
        return await<QByteArray>([&](auto done) {
            used.call(method, path, body, CloudFiles::smallAnswerLimit, nullptr, done);
        });
    }

    // Uploads a file of `bytes` offered with `size`; what went wrong, if anything.
    std::optional<CloudFiles::Problem> upload(const QByteArray& bytes, qint64 size, bool cancelAtOnce = false)
    {
        // The name matters: the manifest check further down expects the phone to read
        // "upload.bin".
        const QString path = dir.filePath(QStringLiteral("upload.bin"));
        EXPECT_TRUE(test::writeFile(path, bytes));
        // The size handed over is the one offered, not the one on disk. A test can therefore offer
        // 1,300,000 bytes for a file of 700,000. The job belongs to this pointer and has to live
        // until it reports that it is finished.
        std::unique_ptr<CloudUpload> job(cloud.upload(path, id, size, CloudFiles::toPhone));
        if (cancelAtOnce)
            job->cancel();
        EXPECT_TRUE(test::waitFor([&] { return job->isFinished(); }, std::chrono::seconds(30)));
        return job->problem();
    }

    // Flattens the outcomes into one string, so a table can hold success and failure in the same
    // column. The angle brackets keep the two markers apart from the texts that describe() gives.
    static QString message(const std::optional<CloudFiles::Result<QByteArray>>& result)
    {
        if (!result)
            return QStringLiteral("<no answer>");
        if (const auto* problem = std::get_if<CloudFiles::Problem>(&*result))
            return CloudFiles::describe(*problem);
        return QStringLiteral("<ok>");
    }
};

// The text for a refusal depends on the status: 429 has a sentence of its own, while the other
// refusals in the table carry their number. Both 201 and 204 count as success, and a 302 is an
// error like the rest.
TEST_F(CloudFilesRelayTest, StatusCodesGiveTheirTexts)
{
    struct Case {
        const char* name;
        QByteArray method;
        int status;
        QString expected;
    };
    const Case cases[] = {
        {"201 to a PUT is success", "PUT", 201, QStringLiteral("<ok>")},
        {"204 is success", "DELETE", 204, QStringLiteral("<ok>")},
        {"429 is the daily limit", "PUT", 429, QStringLiteral("The relay's daily upload limit is reached")},
        {"500", "PUT", 500, QStringLiteral("Relay error 500")},
        {"503", "GET", 503, QStringLiteral("Relay error 503")},
        {"404", "GET", 404, QStringLiteral("Relay error 404")},
        {"400", "GET", 400, QStringLiteral("Relay error 400")},
        {"403", "DELETE", 403, QStringLiteral("Relay error 403")},
        {"302 without a place", "GET", 302, QStringLiteral("Relay error 302")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fault is tied to the case's method and to blob paths. It is disarmed at the end of
        // the round so that it can't answer the next case.
        relay.arm({c.method, QRegularExpression(QStringLiteral("^blob/")), RelayTestServer::Fault::status, c.status});
        // A DELETE names the whole file and so passes an empty part; GET and PUT address part 0 of
        // it.
        const QStringList path = CloudFiles::blobPath(CloudFiles::toMac, id, c.method == "DELETE" ? QString() : QStringLiteral("0"));
        EXPECT_EQ(message(call(c.method, path, c.method == "PUT" ? std::optional<QByteArray>("x") : std::nullopt)), c.expected);
        relay.disarm();
    }
}

TEST_F(CloudFilesRelayTest, NoRelayListeningIsATransferError)
{
    // A store of its own, aimed at a loopback port where no relay is expected. The key is the
    // usual one, so the failure can come from the connection alone.
    const CloudFiles nowhere(QUrl(QStringLiteral("http://127.0.0.1:1/")), key);
    const auto result = call("GET", CloudFiles::blobPath(CloudFiles::toMac), std::nullopt, &nowhere);
    ASSERT_TRUE(result);
    // The failure is wrapped twice: the result holds a Problem, and the Problem must hold an Error
    // before its kind can be read. The asserts go layer by layer, since std::get on the wrong
    // alternative throws.
    const auto* problem = std::get_if<CloudFiles::Problem>(&*result);
    ASSERT_TRUE(problem);
    ASSERT_TRUE(std::holds_alternative<CloudFiles::Error>(*problem));
    EXPECT_EQ(std::get<CloudFiles::Error>(*problem).kind, CloudFiles::Error::Kind::transfer);
}

// The manifest has to go last, because it tells the phone how many chunks to expect. The cases pin
// the split at 600,000 bytes: 1,200,001 gives two full chunks and one of a single byte, exactly
// 600,000 gives one with no empty chunk after it, and an empty file still sends one chunk of 0
// bytes.
TEST_F(CloudFilesRelayTest, UploadSendsChunksInOrderThenTheManifest)
{
    struct Case {
        const char* name;
        qint64 size;
        QList<qint64> chunkSizes;
    };
    const Case cases[] = {
        {"1,200,001 bytes", 1'200'001, {600'000, 600'000, 1}},
        {"empty file", 0, {0}},
        {"exactly one chunk", 600'000, {600'000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The relay's log runs on through all the cases, so the requests of this one are found by
        // their offset from here.
        const int before = int(relay.requests().size());
        const QByteArray bytes = test::patterned(c.size, 3);
        EXPECT_FALSE(upload(bytes, c.size));
        QStringList expected;
        for (qsizetype i = 0; i < c.chunkSizes.size(); ++i) {
            expected << QStringLiteral("PUT blob/to-phone/%1/%2").arg(id).arg(i);
            // A sealed chunk is 28 bytes longer than its plain bytes: 600,000 go up as 600,028,
            // and the empty file's chunk as 28.
            EXPECT_EQ(relay.requests().value(before + i).body.size(), c.chunkSizes[i] + 28);
        }
        expected << QStringLiteral("PUT blob/to-phone/%1/m").arg(id);
        // The whole rest of the log is compared, so a repeated chunk, a wrong order or an extra
        // request fails here too.
        EXPECT_EQ(relay.log().mid(before), expected);
        EXPECT_EQ(relay.requests().value(before).room, phone.room());
        const std::optional<test::PhoneRelay::Fetched> fetched = phone.fetch(relay, id);
        ASSERT_TRUE(fetched);
        EXPECT_TRUE(fetched->bytes == bytes);
        EXPECT_EQ(fetched->manifest.value("name").toString(), QStringLiteral("upload.bin"));
        EXPECT_EQ(fetched->manifest.value("size").toInteger(), c.size);
        EXPECT_EQ(fetched->manifest.value("chunks").toInteger(), c.chunkSizes.size());
        // This upload was given no batch, and then both fields are left out rather than sent empty
        // or as zero.
        EXPECT_FALSE(fetched->manifest.contains("batch"));
        EXPECT_FALSE(fetched->manifest.contains("count"));
        // The time is in milliseconds, and a minute either way is allowed.
        EXPECT_NEAR(fetched->manifest.value("ts").toDouble(), double(QDateTime::currentMSecsSinceEpoch()), 60'000);
    }
}

// With 1,300,000 bytes offered, chunk 1 should hold 600,000, but the file has just 100,000 left
// after chunk 0. The shortfall shows when that chunk is read, before it is sent.
TEST_F(CloudFilesRelayTest, FileShorterThanOfferedFailsAtTheFirstShortChunk)
{
    const std::optional<CloudFiles::Problem> problem = upload(test::patterned(700'000, 1), 1'300'000);
    ASSERT_TRUE(problem);
    EXPECT_EQ(CloudFiles::describe(*problem), QStringLiteral("The file changed while uploading"));
    // Chunk 0 went up; chunk 1 was short, so nothing more and no manifest.
    EXPECT_EQ(relay.log(), QStringList{QStringLiteral("PUT blob/to-phone/%1/0").arg(id)});
}

// Starting the upload still gives a job when the file is not there. The failure comes through
// problem() once the job is finished, and the relay hears nothing.
TEST_F(CloudFilesRelayTest, MissingFileIsAFileError)
{
    std::unique_ptr<CloudUpload> job(cloud.upload(dir.filePath(QStringLiteral("gone")), id, 5, CloudFiles::toPhone));
    ASSERT_TRUE(test::waitFor([&] { return job->isFinished(); }));
    ASSERT_TRUE(job->problem());
    EXPECT_EQ(std::get<CloudFiles::Error>(*job->problem()).kind, CloudFiles::Error::Kind::file);
    EXPECT_TRUE(relay.log().isEmpty());
}

TEST_F(CloudFilesRelayTest, FailedChunkStopsTheUpload)
{
    // The pattern matches chunk 1 and neither chunk 0 nor the manifest, whose path ends in "/m".
    relay.arm({"PUT", QRegularExpression(QStringLiteral("/1$")), RelayTestServer::Fault::status, 429});
    const std::optional<CloudFiles::Problem> problem = upload(test::patterned(1'300'000, 2), 1'300'000);
    ASSERT_TRUE(problem);
    EXPECT_EQ(CloudFiles::describe(*problem), QStringLiteral("The relay's daily upload limit is reached"));
    // 1,300,000 bytes make three chunks. The log holds chunk 0 and the refused chunk 1; chunk 2
    // and the manifest were not tried.
    EXPECT_EQ(relay.log().size(), 2);
}

TEST_F(CloudFilesRelayTest, CancelledUploadStopsBeforeItsNextChunkOrManifest)
{
    // Cancelled before it started: nothing goes up.
    std::optional<CloudFiles::Problem> problem = upload(test::patterned(10, 1), 10, true);
    ASSERT_TRUE(problem);
    EXPECT_EQ(std::get<CloudFiles::Error>(*problem).kind, CloudFiles::Error::Kind::cancelled);
    EXPECT_TRUE(relay.log().isEmpty());

    // Cancelled while its chunk is on the way: that chunk finishes, the manifest never goes.
    relay.arm({"PUT", QRegularExpression(QStringLiteral(".")), RelayTestServer::Fault::slow});
    const QString path = dir.filePath(QStringLiteral("upload.bin"));
    ASSERT_TRUE(test::writeFile(path, test::patterned(10, 1)));
    std::unique_ptr<CloudUpload> job(cloud.upload(path, id, 10, CloudFiles::toPhone));
    // The cancel has to fall between the request's arrival and its slow answer, so the test waits
    // until the relay has logged the chunk.
    ASSERT_TRUE(test::waitFor([&] { return relay.log().size() == 1; }));
    job->cancel();
    ASSERT_TRUE(test::waitFor([&] { return job->isFinished(); }));
    EXPECT_EQ(relay.log(), QStringList{QStringLiteral("PUT blob/to-phone/%1/0").arg(id)});
}

TEST_F(CloudFilesRelayTest, ListManifestAndChunkReadThePhonesUpload)
{
    const QByteArray bytes = test::patterned(600'001, 5);
    // 600,001 bytes make two chunks, of 600,000 and 1, which the loop below fetches as indexes 0
    // and 1 and joins again.
    phone.upload(relay, {id, QStringLiteral("clip.mov"), bytes, 1234.0, QStringLiteral("B"), 2});
    const auto listed = await<QStringList>([&](auto done) { cloud.list(CloudFiles::toMac, nullptr, done); });
    ASSERT_TRUE(listed && std::holds_alternative<QStringList>(*listed));
    EXPECT_EQ(std::get<QStringList>(*listed), QStringList{id});

    const auto manifest = await<CloudFiles::Manifest>([&](auto done) { cloud.manifest(id, CloudFiles::toMac, nullptr, done); });
    ASSERT_TRUE(manifest && std::holds_alternative<CloudFiles::Manifest>(*manifest));
    EXPECT_EQ(std::get<CloudFiles::Manifest>(*manifest),
              (CloudFiles::Manifest{QStringLiteral("clip.mov"), 600'001, 2, 1234.0, QStringLiteral("B"), 2}));

    QByteArray joined;
    for (qint64 i = 0; i < 2; ++i) {
        const auto chunk = await<QByteArray>([&](auto done) { cloud.chunk(i, id, CloudFiles::toMac, nullptr, done); });
        ASSERT_TRUE(chunk && std::holds_alternative<QByteArray>(*chunk));
        joined += std::get<QByteArray>(*chunk);
    }
    EXPECT_TRUE(joined == bytes);

    // Chunk 1's blob put where chunk 0 belongs, or under the other direction, does not open.
    relay.put(phone.room(), QStringLiteral("blob/to-mac/%1/0").arg(id), *relay.blob(phone.room(), QStringLiteral("blob/to-mac/%1/1").arg(id)));
    relay.put(phone.room(), QStringLiteral("blob/to-phone/%1/1").arg(id), *relay.blob(phone.room(), QStringLiteral("blob/to-mac/%1/1").arg(id)));
    // Index and direction are part of what a blob is sealed for. Asking for chunk 0 finds the blob
    // sealed as chunk 1, and asking for chunk 1 to the phone finds one sealed for the Mac. Both
    // must end in a crypto error, not in bytes from the wrong place.
    for (const auto& [index, direction] : {std::pair{qint64(0), CloudFiles::toMac}, std::pair{qint64(1), CloudFiles::toPhone}}) {
        const auto moved = await<QByteArray>([&](auto done) { cloud.chunk(index, id, direction, nullptr, done); });
        ASSERT_TRUE(moved && std::holds_alternative<CloudFiles::Problem>(*moved));
        EXPECT_EQ(std::get<CloudFiles::Error>(std::get<CloudFiles::Problem>(*moved)).kind, CloudFiles::Error::Kind::crypto);
    }

    // DELETE removes the file's blobs.
    EXPECT_EQ(message(call("DELETE", CloudFiles::blobPath(CloudFiles::toMac, id))), QStringLiteral("<ok>"));
    EXPECT_TRUE(relay.ids(phone.room(), QStringLiteral("to-mac")).isEmpty());
}

TEST_F(CloudFilesRelayTest, BadAnswersFailTheRequest)
{
    // A real upload lies behind the faults, so the slow case has a proper manifest to deliver in
    // the end.
    phone.upload(relay, {id, QStringLiteral("a.bin"), test::patterned(1000, 1), 1.0, {}, 0});
    struct Case {
        const char* name;
        RelayTestServer::Fault fault;
        qint64 size;
        QString part;
        std::optional<CloudFiles::Error::Kind> kind;  // nothing: the store's own failure
        QString expected;
    };
    // The sizes sit right at the limits: 64 * 1024 + 1 is one byte too many for a manifest, and
    // 600,029 one too many for a sealed chunk of 600,000 + 28. At 600,028 the answer passes the
    // size check and fails later, when it is opened. The 8,000,000 bytes come without a length, so
    // the limit has to be noticed while they arrive.
    const Case cases[] = {
        {"manifest larger than 64 KB, announced", RelayTestServer::Fault::oversized, 64 * 1024 + 1, QStringLiteral("m"),
         std::nullopt, QStringLiteral("The relay's answer is too large")},
        {"chunk larger than a sealed chunk, announced", RelayTestServer::Fault::oversized, 600'029, QStringLiteral("0"),
         std::nullopt, QStringLiteral("The relay's answer is too large")},
        {"chunk streamed without a length past the cap", RelayTestServer::Fault::unannounced, 8'000'000,
         QStringLiteral("0"), std::nullopt, QStringLiteral("The relay's answer is too large")},
        {"chunk cut short", RelayTestServer::Fault::truncated, 0, QStringLiteral("0"), CloudFiles::Error::Kind::transfer, {}},
        {"connection dropped", RelayTestServer::Fault::drop, 0, QStringLiteral("0"), CloudFiles::Error::Kind::transfer, {}},
        {"largest sealed chunk is fine but does not open", RelayTestServer::Fault::oversized, 600'028, QStringLiteral("0"),
         CloudFiles::Error::Kind::crypto, {}},
        {"a slow answer still arrives", RelayTestServer::Fault::slow, 0, QStringLiteral("m"), std::nullopt, QStringLiteral("<ok>")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Always: the session sends a request again once when its connection closed before any answer.
        relay.arm({"GET", QRegularExpression(QLatin1Char('/') + c.part + QLatin1Char('$')), c.fault, 200, c.size, -1});
        std::optional<CloudFiles::Result<QByteArray>> result;
        // The manifest goes through its own typed call, to meet its own limit. Its outcome is then
        // recast as a byte result, with an empty array for success, so that the checks below serve
        // both kinds of part.
        if (c.part == QStringLiteral("m")) {
            const auto manifest = await<CloudFiles::Manifest>([&](auto done) { cloud.manifest(id, CloudFiles::toMac, nullptr, done); });
            ASSERT_TRUE(manifest);
            if (const auto* problem = std::get_if<CloudFiles::Problem>(&*manifest))
                result = CloudFiles::Result<QByteArray>(*problem);
            else
                result = CloudFiles::Result<QByteArray>(QByteArray());
        } else {
            result = await<QByteArray>([&](auto done) { cloud.chunk(0, id, CloudFiles::toMac, nullptr, done); });
        }
        ASSERT_TRUE(result);
        if (c.kind) {
            const auto* problem = std::get_if<CloudFiles::Problem>(&*result);
            ASSERT_TRUE(problem && std::holds_alternative<CloudFiles::Error>(*problem)) << message(result).toStdString();
            EXPECT_EQ(std::get<CloudFiles::Error>(*problem).kind, *c.kind) << message(result).toStdString();
        } else {
            EXPECT_EQ(message(result), c.expected);
        }
        relay.disarm();
    }
}

// For GET the size of an answer is limited, but here the body has no use: a long answer to a PUT
// or DELETE must not turn a stored or deleted blob into a failure.
TEST_F(CloudFilesRelayTest, AnswersToPutAndDeleteCountOnlyByTheirStatus)
{
    // A relay that sends every stored blob back: each chunk's answer is far past the cap.
    relay.arm({"PUT", QRegularExpression(QStringLiteral(".")), RelayTestServer::Fault::echo, 200, 0, -1});
    // One full chunk and one of 1000 bytes, so an echoed answer to the first must not stop the
    // second or the manifest.
    const QByteArray bytes = test::patterned(CloudFiles::chunkSize + 1000, 3);
    const std::optional<CloudFiles::Problem> problem = upload(bytes, bytes.size());
    // The text after << is evaluated when the expectation fails, which is when `problem` holds
    // something to dereference.
    EXPECT_FALSE(problem) << CloudFiles::describe(*problem).toStdString();
    const std::optional<test::PhoneRelay::Fetched> fetched = phone.fetch(relay, id);
    ASSERT_TRUE(fetched);
    EXPECT_TRUE(fetched->bytes == bytes);
    relay.disarm();

    struct Case {
        const char* name;
        RelayTestServer::Fault fault;
        int status;
        qint64 size;
        QString expected;
    };
    const Case cases[] = {
        {"a megabyte announced", RelayTestServer::Fault::oversized, 200, 1'000'000, QStringLiteral("<ok>")},
        {"8 MB streamed without a length", RelayTestServer::Fault::unannounced, 200, 8'000'000, QStringLiteral("<ok>")},
        {"a refusal still counts", RelayTestServer::Fault::status, 500, 0, QStringLiteral("Relay error 500")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The status counts even where the body is ignored: a 200 with 8 MB behind it is success,
        // a 500 is still an error.
        relay.arm({"DELETE", QRegularExpression(QStringLiteral(".")), c.fault, c.status, c.size});
        EXPECT_EQ(message(call("DELETE", CloudFiles::blobPath(CloudFiles::toPhone, id))), c.expected);
        relay.disarm();
    }
}

TEST_F(CloudFilesRelayTest, StalledRelayTimesOut)
{
    // Same room and key as the fixture's store, but a limit of 300 ms. That is far below the 30
    // seconds await() allows, so an answer in time comes from the store's own limit.
    const CloudFiles impatient(cloud.room(), key, std::chrono::milliseconds(300));
    relay.arm({"GET", QRegularExpression(QStringLiteral(".")), RelayTestServer::Fault::stall});
    const auto result = await<QByteArray>([&](auto done) {
        impatient.call("GET", CloudFiles::blobPath(CloudFiles::toMac), std::nullopt, CloudFiles::smallAnswerLimit, nullptr, done);
    });
    ASSERT_TRUE(result);
    const auto* problem = std::get_if<CloudFiles::Problem>(&*result);
    ASSERT_TRUE(problem && std::holds_alternative<CloudFiles::Error>(*problem));
    EXPECT_EQ(std::get<CloudFiles::Error>(*problem).kind, CloudFiles::Error::Kind::transfer);
}

// The context object decides whether the callback may still run. Here the callback writes to a
// local of the test, as a window's would write to the window, so an answer after the context is
// gone has to be dropped.
TEST_F(CloudFilesRelayTest, AnswerForAGoneContextIsDropped)
{
    relay.arm({"GET", QRegularExpression(QStringLiteral(".")), RelayTestServer::Fault::slow});
    bool answered = false;
    auto context = std::make_unique<QObject>();
    cloud.list(CloudFiles::toMac, context.get(), [&](CloudFiles::Result<QStringList>) { answered = true; });
    // The request must have reached the relay before the context goes; otherwise no answer would
    // be under way to drop.
    ASSERT_TRUE(test::waitFor([&] { return relay.requests().size() == 1; }));
    context.reset();
    // A later request on the same session still works, and the dropped one never answers.
    EXPECT_EQ(message(call("GET", CloudFiles::blobPath(CloudFiles::toMac))), QStringLiteral("<ok>"));
    // The condition can't come true, so this is a plain wait of 200 ms in which a late answer
    // could still show itself.
    test::waitFor([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_FALSE(answered);
}

}  // namespace
}  // namespace kovra
