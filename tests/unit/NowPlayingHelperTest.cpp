#include "system/NowPlayingHelper.h"

#include "MainLoop.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>

namespace kovra {
namespace {

using namespace std::chrono_literals;

// A helper folder of the test's own: a perl script in place of the real helper, and an empty library.
class HelperFolder {
public:
    explicit HelperFolder(const QByteArray& script)
    {
        QFile file(m_dir.filePath("nowplaying.pl"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("use strict; use warnings; $| = 1;\nmy $dir = '" + m_dir.path().toUtf8() + "';\n" + script);
        file.close();
        QFile library(m_dir.filePath("nowplaying.dylib"));
        EXPECT_TRUE(library.open(QIODevice::WriteOnly));
    }
    QString path() const { return m_dir.path(); }
    QByteArray read(const QString& name) const
    {
        QFile file(m_dir.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QTemporaryDir m_dir;
};

TEST(NowPlayingHelperTest, WithoutScriptOrLibraryNothingStarts)
{
    QTemporaryDir dir;
    NowPlayingHelper missing(dir.path());
    EXPECT_FALSE(missing.start());
    QFile script(dir.filePath("nowplaying.pl"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.close();
    // The script alone is not enough.
    EXPECT_FALSE(missing.start());
    EXPECT_EQ(missing.launches(), 0);
}

TEST(NowPlayingHelperTest, ReadsLinesAsTheyComeWholeAndTakesCommands)
{
    // A line split over two writes, two lines in one write, garbage, then the empty object later.
    HelperFolder folder(R"PERL(
print '{"title":"Spl';
select(undef, undef, undef, 0.3);
print "it\"}\n";
select(undef, undef, undef, 0.3);
print "garbage\n{\"title\":\"A\"}\n{\"title\":\"B\",\"pid\":4294967296,\"rate\":1}\n";
while (my $line = <STDIN>) {
    open(my $out, '>>', "$dir/commands") or die; print $out $line; close($out);
    print "{}\n" if $line eq "prev\n";
}
)PERL");
    NowPlayingHelper helper(folder.path());
    std::atomic<int> changes{0};
    QObject::connect(&helper, &NowPlayingHelper::didChange, &helper, [&] { ++changes; }, Qt::DirectConnection);
    ASSERT_TRUE(helper.start());
    ASSERT_TRUE(test::waitUntil([&] { return helper.snapshot().info.value(MediaInfoKey::title) == "Split"; }, 20s));
    ASSERT_TRUE(test::waitUntil([&] { return helper.snapshot().info.value(MediaInfoKey::title) == "B"; }, 20s));
    // Split, A, B: three objects, three changes; the garbage line told nothing.
    ASSERT_TRUE(test::waitUntil([&] { return changes.load() >= 3; }, 20s));
    EXPECT_EQ(changes.load(), 3);
    EXPECT_EQ(helper.snapshot().pid, 0);

    helper.send(MediaRemote::Command::toggle);
    helper.send(MediaRemote::Command::next);
    helper.send(MediaRemote::Command::previous);
    ASSERT_TRUE(test::waitUntil([&] { return folder.read("commands") == "toggle\nnext\nprev\n"; }, 20s))
        << folder.read("commands").toStdString();
    // The empty object empties the snapshot.
    ASSERT_TRUE(test::waitUntil([&] { return helper.snapshot().info.isEmpty(); }, 20s));
    EXPECT_EQ(helper.launches(), 1);
}

TEST(NowPlayingHelperTest, KilledSixTimesItStaysDown)
{
    HelperFolder folder(R"PERL(
open(my $out, '>>', "$dir/launches") or die; print $out "$$\n"; close($out);
print "{\"title\":\"Up\"}\n";
sleep 60;
)PERL");
    NowPlayingHelper helper(folder.path());
    ASSERT_TRUE(helper.start());
    for (int launch = 1; launch <= 6; ++launch) {
        SCOPED_TRACE(launch);
        ASSERT_TRUE(test::waitUntil([&] { return folder.read("launches").count('\n') == launch; }, 30s));
        ASSERT_TRUE(test::waitUntil([&] { return helper.snapshot().info.value(MediaInfoKey::title) == "Up"; }, 30s));
        const QList<QByteArray> pids = folder.read("launches").trimmed().split('\n');
        ASSERT_EQ(::kill(pids.last().toInt(), SIGKILL), 0);
        // The snapshot goes with the process.
        ASSERT_TRUE(test::waitUntil([&] { return helper.snapshot().info.isEmpty(); }, 30s));
    }
    ASSERT_TRUE(test::waitUntil([&] { return helper.isDown(); }, 30s));
    // Well past the restart delay, nothing was launched again.
    test::waitUntil([] { return false; }, NowPlayingHelper::kRestartDelay * 2);
    EXPECT_EQ(folder.read("launches").count('\n'), 6);
    EXPECT_EQ(helper.launches(), 6);
    EXPECT_TRUE(helper.snapshot().info.isEmpty());
}

TEST(NowPlayingHelperTest, CommandsToAHelperThatClosedItsInputAreDropped)
{
    // The helper stops reading: writes to its pipe fail with a broken pipe, which must not end this
    // program.
    HelperFolder folder(R"PERL(
close(STDIN);
print "{\"title\":\"Deaf\"}\n";
sleep 60;
)PERL");
    NowPlayingHelper helper(folder.path());
    ASSERT_TRUE(helper.start());
    ASSERT_TRUE(test::waitUntil([&] { return helper.snapshot().info.value(MediaInfoKey::title) == "Deaf"; }, 20s));
    for (int i = 0; i < 20; ++i)
        helper.send(MediaRemote::Command::next);
    test::waitUntil([] { return false; }, 300ms);
    EXPECT_EQ(helper.snapshot().info.value(MediaInfoKey::title), "Deaf");
}

}  // namespace
}  // namespace kovra
