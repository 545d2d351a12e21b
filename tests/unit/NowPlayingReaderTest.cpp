/*
 * Checks how a now-playing record is made from a dictionary of media info, and which of two
 * sources a reader asks for that dictionary. The first tests call the static steps directly on
 * made-up values. The later ones build a reader over a fake service, fetch through it, then
 * compare the record, source() and what the fake has noted down. The first answer settles the
 * source, and later fetches keep to it unless the helper fails to launch, so the order of fetches
 * inside a test matters. An answer that needs decoding or a launch comes after fetch has returned
 * and has to be waited for.
 */
#include "core/NowPlayingReader.h"

#include "system/NowPlayingHelper.h"

#include "FakeMediaRemote.h"
#include "MainLoop.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

#include <unistd.h>

namespace kovra {
namespace {

using namespace std::chrono_literals;
namespace Key = MediaInfoKey;

// The whole picture has one colour, so a single pixel tells which picture a record carries, even
// after scaling.
QImage solid(QColor color, QSize size = {8, 8})
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

// The format is named because a buffer has no file name from which save could take it. PNG is
// lossless, so the colour a test compares after decoding is the one it put in.
QByteArray png(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TEST(NowPlayingReaderTest, ParseNamesTheTrackOrNothing)
{
    // A fixed moment in UTC, so the comparison depends neither on the clock nor on the machine's
    // time zone.
    const QDateTime measured = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    // A title of nullopt means that parse must return no record at all. The artist and isPlaying
    // of such a row are not compared, since there is nothing to compare them with.
    struct Case {
        const char* name;
        QVariantMap info;
        std::optional<QString> appName;
        std::optional<QString> title;
        QString artist;
        bool isPlaying;
    } cases[] = {
        {"a full playing track",
         {{Key::title, "Song"}, {Key::artist, "Band"}, {Key::playbackRate, 1.0}, {Key::duration, 200.0},
          {Key::elapsedTime, 50.0}, {Key::timestamp, measured}},
         std::nullopt, QString("Song"), "Band", true},
        {"no title, a local file, stopped: the file's name",
         {{Key::assetURL, "file:///tmp/clip.mov"}, {Key::playbackRate, 0.0}}, QString("VLC"), QString("clip"), "",
         false},
        {"only the last extension goes", {{Key::assetURL, "file:///tmp/a.b.mp3"}}, std::nullopt, QString("a.b"), "",
         false},
        {"no title, no file, playing: the application's name", {{Key::playbackRate, 1.0}}, QString("VLC"),
         QString("VLC"), "", true},
        {"no title, no file, playing, no application", {{Key::playbackRate, 1.0}}, std::nullopt, std::nullopt, "",
         true},
        {"no title, no file, stopped", {{Key::playbackRate, 0.0}}, QString("VLC"), std::nullopt, "", false},
        {"a web address is no fallback", {{Key::assetURL, "https://example.com/a.mp3"}}, std::nullopt, std::nullopt,
         "", false},
        {"wrong types are ignored",
         {{Key::title, 5}, {Key::artist, QStringList{"x"}}, {Key::playbackRate, "1"}, {Key::assetURL, "file:///m/x.ogg"}},
         QString("VLC"), QString("x"), "", false},
        {"a rate that is not a number is not playing",
         {{Key::title, "T"}, {Key::playbackRate, std::numeric_limits<double>::quiet_NaN()}}, std::nullopt,
         QString("T"), "", false},
        {"the empty dictionary", {}, QString("VLC"), std::nullopt, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<NowPlaying> record = NowPlayingReader::parse(c.info, c.appName, std::nullopt);
        // Both sides must agree before anything is read: once this holds and there is a record,
        // c.title has a value too and may be dereferenced below.
        ASSERT_EQ(record.has_value(), c.title.has_value());
        if (!record)
            continue;
        EXPECT_EQ(record->title, *c.title);
        EXPECT_EQ(record->artist, c.artist);
        EXPECT_EQ(record->isPlaying, c.isPlaying);
    }

    // Parses the first row again for the fields the table has no columns for. That row must stay
    // first and keep its duration, elapsed time, timestamp and rate.
    const std::optional<NowPlaying> full = NowPlayingReader::parse(cases[0].info, std::nullopt, std::nullopt);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->duration, 200.0);
    EXPECT_EQ(full->elapsed, 50.0);
    EXPECT_EQ(full->measured, measured);
    EXPECT_EQ(full->rate, 1.0);
}

TEST(NowPlayingReaderTest, ParseKeepsThePreviousPicturesOnlyForTheSameTrack)
{
    NowPlaying previous;
    previous.title = "Song";
    previous.artist = "Band";
    previous.artwork = solid(Qt::red);
    previous.appIcon = solid(Qt::blue);
    // The new dictionary brings a green picture, yet the record has to keep the red one. Equal
    // cache keys mean the very same image data, so a picture decoded anew would fail here even if
    // it looked the same.
    const QVariantMap same{{Key::title, "Song"}, {Key::artist, "Band"}, {Key::artworkData, png(solid(Qt::green))}};
    const std::optional<NowPlaying> kept = NowPlayingReader::parse(same, std::nullopt, previous);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->artwork.cacheKey(), previous.artwork.cacheKey());
    EXPECT_EQ(kept->appIcon.cacheKey(), previous.appIcon.cacheKey());

    // The title is unchanged and only the artist differs, which already makes it another track.
    // Nothing of the old pictures may pass to it, or the new track would show the wrong cover.
    const QVariantMap other{{Key::title, "Song"}, {Key::artist, "Other band"}};
    const std::optional<NowPlaying> fresh = NowPlayingReader::parse(other, std::nullopt, previous);
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(fresh->artwork.isNull());
    EXPECT_TRUE(fresh->appIcon.isNull());
}

TEST(NowPlayingReaderTest, FileUrlIsALocalFileOnly)
{
    // A path of nullopt means no URL is expected. The percent escape in the first row has to come
    // out as a space, and the file reference is refused although its scheme is file, because it
    // names a file by an id and not by its path.
    struct Case {
        const char* name;
        QVariant value;
        std::optional<QString> path;
    } cases[] = {
        {"a file URL string", "file:///music/a%20b.mp3", QString("/music/a b.mp3")},
        {"a URL", QUrl("file:///music/c.ogg"), QString("/music/c.ogg")},
        {"a web address", "https://example.com/a.mp3", std::nullopt},
        {"not a URL", "::::", std::nullopt},
        {"a number", 42, std::nullopt},
        {"a file reference", "file:///.file/id=6571367.2773272", std::nullopt},
        {"missing", QVariant(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVariantMap info;
        // The "missing" row leaves the key out altogether. Inserting its invalid value would test
        // a key that is present with nothing in it, which is another case.
        if (c.value.isValid())
            info.insert(Key::assetURL, c.value);
        const std::optional<QUrl> url = NowPlayingReader::fileURL(info);
        ASSERT_EQ(url.has_value(), c.path.has_value());
        if (url) {
            EXPECT_EQ(url->toLocalFile(), *c.path);
        }
    }
}

TEST(NowPlayingReaderTest, DecisionTriesTheHelperOnlyForAnEmptyFirstAnswer)
{
    using Source = NowPlayingReader::Source;
    // Entries win whatever the other two values are. Without entries, either a process id or the
    // offer is enough for the helper: pid 12 with no offer gives the helper, and so does pid 0
    // with one. Only when both are lacking does an empty answer stay with the service.
    struct Case {
        const char* name;
        bool hasEntries;
        qint32 pid;
        bool offered;
        Source source;
    } cases[] = {
        {"entries", true, 0, false, Source::service},
        {"entries, helper offered", true, 12, true, Source::service},
        {"empty, no process, not offered", false, 0, false, Source::service},
        {"empty, no process, offered", false, 0, true, Source::helper},
        {"empty with a process", false, 12, false, Source::helper},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NowPlayingReader::decide(c.hasEntries, c.pid, c.offered), c.source);
    }
}

TEST(NowPlayingReaderTest, SelfCheckPasses)
{
    EXPECT_TRUE(NowPlayingReader::selfCheck());
}

// The two fields are apart because an answer without a record is a valid one. With done false the
// callback has not run yet; with done true and no record, the reader has answered that nothing is
// playing.
struct Fetched {
    bool done = false;
    std::optional<NowPlaying> record;
};

// The callback keeps a reference to into and may run after this returns, so the caller's Fetched
// has to live until done is set.
void fetchInto(NowPlayingReader& reader, Fetched& into, const std::optional<NowPlaying>& previous = std::nullopt)
{
    reader.fetch(previous, [&into](std::optional<NowPlaying> record) {
        into.done = true;
        into.record = std::move(record);
    });
}

TEST(NowPlayingReaderTest, FirstAnswerWithEntriesKeepsTheServiceForTheRun)
{
    auto remote = std::make_shared<test::FakeMediaRemote>();
    remote->reading.info = {{Key::title, "Song"}, {Key::playbackRate, 1.0}};
    remote->reading.application = RunningApplication{"Player", solid(Qt::blue)};
    NowPlayingReader reader(remote, std::make_shared<NowPlayingHelper>("/nonexistent"), true);
    Fetched first;
    fetchInto(reader, first);
    // Checked without waiting: this reading has no artwork to decode, so the callback has already
    // run when fetch returns.
    ASSERT_TRUE(first.done);
    ASSERT_TRUE(first.record);
    EXPECT_EQ(first.record->appIcon.pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_EQ(reader.source(), NowPlayingReader::Source::service);

    // No entries but a process id is the kind of answer that would choose the helper if it came
    // first. Coming second, it must leave the source alone and simply yield no record.
    remote->reading = MediaReading{4242, {}, std::nullopt};
    Fetched second;
    fetchInto(reader, second);
    EXPECT_TRUE(second.done);
    EXPECT_FALSE(second.record);
    EXPECT_EQ(reader.source(), NowPlayingReader::Source::service);

    reader.send(MediaRemote::Command::previous);
    EXPECT_EQ(remote->sent, QList<MediaRemote::Command>{MediaRemote::Command::previous});
}

TEST(NowPlayingReaderTest, EmptyFirstAnswerWithoutAHelperToStartFallsBackToTheService)
{
    auto remote = std::make_shared<test::FakeMediaRemote>();
    // No entries with a process id makes the reader choose the helper. The folder is empty, so
    // start() refuses at once and the fetch is answered by the service without any wait.
    remote->reading.pid = 77;
    QTemporaryDir empty;
    NowPlayingReader reader(remote, std::make_shared<NowPlayingHelper>(empty.path()), true);
    Fetched first;
    fetchInto(reader, first);
    EXPECT_TRUE(first.done);
    EXPECT_FALSE(first.record);
    EXPECT_EQ(reader.source(), NowPlayingReader::Source::service);
}

TEST(NowPlayingReaderTest, UnavailableServiceAnswersNothingAtOnceAndNeverTriesTheHelper)
{
    auto remote = std::make_shared<test::FakeMediaRemote>();
    remote->available = false;
    // There is no helper object here, so an attempt to start one would have nothing to work on.
    NowPlayingReader reader(remote, nullptr, true);
    Fetched first;
    fetchInto(reader, first);
    EXPECT_TRUE(first.done);
    EXPECT_FALSE(first.record);
    // An unavailable service settles nothing: the source stays unset, and the command sent below
    // is not passed on to the service either.
    EXPECT_FALSE(reader.source());
    reader.send(MediaRemote::Command::toggle);
    EXPECT_TRUE(remote->sent.isEmpty());
}

TEST(NowPlayingReaderTest, ArtworkIsDecodedOffTheMainThreadAndDeliveredWithTheRecord)
{
    auto remote = std::make_shared<test::FakeMediaRemote>();
    // The picture is 600 by 300 and the longest side allowed is 320, so the height becomes 300 *
    // 320 / 600 = 160.
    remote->reading.info = {{Key::title, "Song"}, {Key::playbackRate, 1.0}, {Key::artworkData, png(solid(Qt::red, {600, 300}))}};
    auto reader = test::readerOver(remote);
    Fetched fetched;
    fetchInto(*reader, fetched);
    ASSERT_TRUE(test::waitUntil([&] { return fetched.done; }));
    ASSERT_TRUE(fetched.record);
    // Scaled down to the tile's largest size, proportions kept.
    EXPECT_EQ(fetched.record->artwork.size(), QSize(320, 160));
    EXPECT_EQ(fetched.record->artwork.pixelColor(5, 5), QColor(Qt::red));

    // Bytes that are no image: the record still comes, without artwork.
    remote->reading.info[Key::artworkData] = QByteArray("not an image");
    // A fresh Fetched is needed: the first one already has done set, so a wait on it would end at
    // once and the old record would be checked.
    Fetched broken;
    fetchInto(*reader, broken);
    ASSERT_TRUE(test::waitUntil([&] { return broken.done; }));
    ASSERT_TRUE(broken.record);
    EXPECT_TRUE(broken.record->artwork.isNull());
}

TEST(NowPlayingReaderTest, ArtworkFileIsReadWhenItIsARegularFileOnly)
{
    QTemporaryDir dir;
    const QString cover = dir.filePath("cover.png");
    solid(Qt::green).save(cover);
    struct Case {
        const char* name;
        QString path;
        bool hasArtwork;
    } cases[] = {
        {"a picture file", cover, true},
        {"a folder", dir.path(), false},
        {"missing", dir.filePath("none.png"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every row has its own fake and reader, so no picture or chosen source is carried from
        // one row to the next.
        auto remote = std::make_shared<test::FakeMediaRemote>();
        remote->reading.info = {{Key::title, "Song"}, {Key::artworkFile, c.path}};
        auto reader = test::readerOver(remote);
        Fetched fetched;
        fetchInto(*reader, fetched);
        ASSERT_TRUE(test::waitUntil([&] { return fetched.done; }));
        // A path that cannot be used costs the record its picture only. The track itself has to
        // arrive in all three rows.
        ASSERT_TRUE(fetched.record);
        EXPECT_EQ(!fetched.record->artwork.isNull(), c.hasArtwork);
    }
}

TEST(NowPlayingReaderTest, EmptyFirstAnswerWithTheHelperOfferedStartsItAndReadsItFromThenOn)
{
    QTemporaryDir folder;
    QFile script(folder.filePath("nowplaying.pl"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The script prints one line, then copies each command it reads to the file "commands".
    // Setting $| flushes the line at once; otherwise it would sit in perl's buffer while the loop
    // waits for input, and no change would be signalled. The process id is the test's own, so it
    // belongs to a process that is running.
    script.write("$| = 1;\nprint '{\"title\":\"From helper\",\"rate\":1,\"pid\":" + QByteArray::number(::getpid()) +
                 "}' . \"\\n\";\nwhile (my $line = <STDIN>) { open(my $out, '>>', '" + folder.path().toUtf8() +
                 "/commands'); print $out $line; close($out); }\n");
    script.close();
    // The library can be empty, since this script does not load it. It has to exist because
    // start() refuses a folder without it.
    QFile library(folder.filePath("nowplaying.dylib"));
    ASSERT_TRUE(library.open(QIODevice::WriteOnly));
    library.close();

    auto remote = std::make_shared<test::FakeMediaRemote>();
    NowPlayingReader reader(remote, std::make_shared<NowPlayingHelper>(folder.path()), true);
    int changes = 0;
    QObject::connect(&reader, &NowPlayingReader::didChange, [&] { ++changes; });
    Fetched first;
    fetchInto(reader, first);
    // The first answer waits for the launch.
    ASSERT_TRUE(test::waitUntil([&] { return first.done; }));
    // The fetch is answered once the launch is known to have worked, before the helper's line has
    // been taken in. Hence there is no record yet although the source is already the helper.
    EXPECT_FALSE(first.record);
    EXPECT_EQ(reader.source(), NowPlayingReader::Source::helper);

    // The helper's line arrives as a change on the main thread; the next fetch reads its snapshot.
    ASSERT_TRUE(test::waitUntil([&] { return changes > 0; }, 20s));
    Fetched second;
    fetchInto(reader, second);
    // No wait here: the snapshot is already in memory, so the fetch is answered before it returns.
    ASSERT_TRUE(second.done);
    ASSERT_TRUE(second.record);
    EXPECT_EQ(second.record->title, "From helper");
    EXPECT_TRUE(second.record->isPlaying);

    reader.send(MediaRemote::Command::previous);
    // The script writes the file in its own process and time, so the file is polled. The previous
    // command travels as the line "prev".
    ASSERT_TRUE(test::waitUntil(
        [&] {
            QFile commands(folder.filePath("commands"));
            return commands.open(QIODevice::ReadOnly) && commands.readAll() == "prev\n";
        },
        20s));
    // The service was read once, for the answer that settled the source. After that neither
    // fetches nor commands reach it.
    EXPECT_TRUE(remote->sent.isEmpty());
    EXPECT_EQ(remote->reads, 1);
}

TEST(NowPlayingReaderTest, AHelperThatFailsToLaunchHandsThatFetchAndLaterOnesToTheService)
{
    QTemporaryDir folder;
    // Both files have to be there, or start() would refuse beforehand and the failing launch would
    // not be reached.
    for (const char* name : {"nowplaying.pl", "nowplaying.dylib"}) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // An interpreter that is there and executable, yet cannot be started: its own interpreter is missing.
    const QString interpreter = folder.filePath("perl");
    QFile script(interpreter);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/nonexistent/interpreter\n");
    script.close();
    ASSERT_TRUE(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner));

    auto remote = std::make_shared<test::FakeMediaRemote>();
    remote->reading.pid = 77;  // a player runs but names nothing: the helper is tried
    auto helper = std::make_shared<NowPlayingHelper>(folder.path(), nullptr, interpreter);
    NowPlayingReader reader(remote, helper, true);
    Fetched first;
    fetchInto(reader, first);
    ASSERT_TRUE(test::waitUntil([&] { return first.done; }));
    EXPECT_TRUE(helper->isDown());
    // A launch that fails is not counted, and this single failure is enough for the helper to be
    // down.
    EXPECT_EQ(helper->launches(), 0);
    EXPECT_EQ(reader.source(), NowPlayingReader::Source::service);

    // The players answer from then on, and commands go to them.
    remote->reading.info = {{Key::title, "Song"}, {Key::playbackRate, 1.0}};
    Fetched second;
    fetchInto(reader, second);
    ASSERT_TRUE(test::waitUntil([&] { return second.done; }));
    ASSERT_TRUE(second.record);
    EXPECT_EQ(second.record->title, "Song");
    reader.send(MediaRemote::Command::toggle);
    EXPECT_EQ(remote->sent, QList<MediaRemote::Command>{MediaRemote::Command::toggle});
    // Two fetches, two reads: the fetch that fell back was answered from the reading it had
    // already made, without asking the service again.
    EXPECT_EQ(remote->reads, 2);
}

}  // namespace
}  // namespace kovra
