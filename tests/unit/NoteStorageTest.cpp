/*
 * Checks where the note file lives, how it is read and how it is saved, using real files in a
 * temporary folder that is new for each test. Reading yields either text, which is empty for a
 * missing file, or no value for something that cannot be read as a note. Saving builds on that
 * difference: readable content is replaced, unreadable content is first moved to a name carrying
 * the time. The permission test starts this same program a second time, and that process runs the
 * disabled helper test at the end.
 */
#include "core/NoteStorage.h"

#include "FileTestHelpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace kovra {
namespace {

using test::contents;
using test::writeFile;

// A fixed time makes the names of files kept aside predictable: this one gives the suffix
// `20260314-150926`.
const QDateTime kNow = QDateTime(QDate(2026, 3, 14), QTime(15, 9, 26), Qt::UTC);

class NoteStorageTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const QString& name) const { return dir.filePath(name); }
    // Hidden and system entries are listed too, so a leftover temporary file or an odd file type
    // beside the note would show up.
    QStringList entries(const QString& folder) const
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                      QDir::Name);
    }

    QTemporaryDir dir;
};

TEST_F(NoteStorageTest, TheCloudFolderWinsOnlyWhenItExists)
{
    const QString home = path("home");
    const QString support = path("support");
    // Checked before the cloud folder is made, since its mere existence changes the result.
    EXPECT_EQ(NoteStorage::locationFor(home, support), support + "/Quorvel/Notes.md");
    ASSERT_TRUE(QDir().mkpath(home + "/Library/Mobile Documents/com~apple~CloudDocs"));
    EXPECT_EQ(NoteStorage::locationFor(home, support),
              home + "/Library/Mobile Documents/com~apple~CloudDocs/Quorvel/Notes.md");
}

TEST_F(NoteStorageTest, TheLocationIsDecidedOnceUnderTheDataFolder)
{
    // The expected path holds only if `XDG_DATA_HOME` is set and the home has no cloud folder when
    // the location is first decided.
    const QString first = NoteStorage::url();
    EXPECT_EQ(first, qEnvironmentVariable("XDG_DATA_HOME") + "/Quorvel/Notes.md");
    // A cloud folder that appears later changes nothing until the next start.
    const QString cloud = QDir::homePath() + "/Library/Mobile Documents/com~apple~CloudDocs";
    ASSERT_TRUE(QDir().mkpath(cloud));
    EXPECT_EQ(NoteStorage::url(), first);
    QDir(QDir::homePath() + "/Library").removeRecursively();
}

TEST_F(NoteStorageTest, ReadTellsAMissingFileFromAnUnreadableOne)
{
    struct Case {
        const char* name;
        std::function<void(const QString&)> make;
        // No value means unreadable. `QString()` is a set value and compares equal to any empty
        // text, so a missing and an empty file give the same result.
        std::optional<QString> expected;
    };
    // The cut text ends with two of the three bytes that make up `✓` in UTF-8, so it is refused
    // rather than shortened. The pipe has no writer, and a plain open for reading would wait for
    // one forever.
    const Case cases[] = {
        {"missing: empty note", [](const QString&) {}, QString()},
        {"UTF-8 text", [](const QString& p) { writeFile(p, "naïve ✓\nline two\n"); },
         QStringLiteral("naïve ✓\nline two\n")},
        {"empty file", [](const QString& p) { writeFile(p, ""); }, QString()},
        {"invalid UTF-8", [](const QString& p) { writeFile(p, "caf\xe9 au lait"); }, std::nullopt},
        {"cut inside a character", [](const QString& p) { writeFile(p, "ok \xe2\x9c"); }, std::nullopt},
        {"a folder", [](const QString& p) { QDir().mkpath(p); }, std::nullopt},
        {"a pipe (would block)", [](const QString& p) { mkfifo(QFile::encodeName(p).constData(), 0600); },
         std::nullopt},
        {"larger than the cap",
         [](const QString& p) {
             QFile file(p);
             file.open(QIODevice::WriteOnly);
             // One byte over the cap is the smallest size that must be refused.
             file.resize(NoteStorage::kMaxFileBytes + 1);  // sparse: costs no disk
         },
         std::nullopt},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QString("case%1/Notes.md").arg(n++));
        // The parent folder is made for every case, so in the first one only the file itself is
        // missing.
        QDir().mkpath(QFileInfo(file).path());
        c.make(file);
        EXPECT_EQ(NoteStorage::read(file), c.expected);
    }
}

TEST_F(NoteStorageTest, SaveMakesAnOwnerOnlyFolderAndWritesTheWholeText)
{
    // Neither `deep` nor `Quorvel` exists yet, so the save has to make both.
    const QString file = path("deep/Quorvel/Notes.md");
    ASSERT_TRUE(NoteStorage::save(file, QStringLiteral("first ✓"), kNow));
    EXPECT_EQ(contents(file), QStringLiteral("first ✓").toUtf8());
    struct stat folder {};
    ASSERT_EQ(stat(QFile::encodeName(path("deep/Quorvel")).constData(), &folder), 0);
    // The mask drops the file type bits and leaves the permissions: everything for the owner,
    // nothing for group and others.
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    // Saving an empty text leaves an empty file; it does not remove the note.
    ASSERT_TRUE(NoteStorage::save(file, QString(), kNow));
    EXPECT_EQ(contents(file), QByteArray());
    // Nothing else is left beside the note: the replacement was complete.
    EXPECT_EQ(entries(path("deep/Quorvel")), QStringList{"Notes.md"});
}

TEST_F(NoteStorageTest, SaveFailsQuietlyWhereNoFolderCanBeMade)
{
    // A plain file stands where a folder is needed. The save must report failure and leave that
    // file as it was.
    ASSERT_TRUE(writeFile(path("blocker"), "a file, not a folder"));
    EXPECT_FALSE(NoteStorage::save(path("blocker/Quorvel/Notes.md"), "text", kNow));
    EXPECT_EQ(contents(path("blocker")), QByteArray("a file, not a folder"));
}

TEST_F(NoteStorageTest, AnUnreadableFileIsKeptAsideBeforeTheSave)
{
    const QString file = path("Notes.md");
    // `\xe9` followed by a space is not valid UTF-8, so the file counts as unreadable and its
    // bytes must survive the save unchanged.
    const QByteArray original("caf\xe9 notes from an old editor");
    ASSERT_TRUE(writeFile(file, original));
    ASSERT_TRUE(NoteStorage::save(file, "new", kNow));
    EXPECT_EQ(contents(file), QByteArray("new"));
    EXPECT_EQ(contents(path("Notes.md.unreadable-20260314-150926")), original);

    // A second one in the same second gets a name of its own.
    ASSERT_TRUE(writeFile(file, "\xff\xfe"));
    ASSERT_TRUE(NoteStorage::save(file, "newer", kNow));
    // The name for this time is already taken, so a space and `2` are added and the first file
    // kept aside stays as it was.
    EXPECT_EQ(contents(path("Notes.md.unreadable-20260314-150926 2")), QByteArray("\xff\xfe"));
    EXPECT_EQ(contents(path("Notes.md.unreadable-20260314-150926")), original);
    EXPECT_EQ(contents(file), QByteArray("newer"));

    // A readable file is simply replaced.
    ASSERT_TRUE(NoteStorage::save(file, "newest", kNow));
    // The note and the two files kept aside; replacing the readable `newer` added none.
    EXPECT_EQ(entries(dir.path()).size(), 3);
}

TEST_F(NoteStorageTest, AsideNamesUseUniversalTime)
{
    // The same moment two hours ahead of UTC reads 17:09:26, but the name must still say `150926`.
    const QDateTime local = kNow.toOffsetFromUtc(2 * 3600);
    EXPECT_EQ(NoteStorage::asideName("/n/Notes.md", local), "/n/Notes.md.unreadable-20260314-150926");
}

// A file the user may not read cannot be told from one they may: root reads everything, so as root the
// case runs in this program started again as an unprivileged user.
TEST_F(NoteStorageTest, AFileWithoutReadPermissionIsKeptAsideNotReplaced)
{
    // Opens the folder to everyone, since the helper may run as another user. Moving the note
    // aside and creating a new one need write permission on the folder, not on the file.
    QFile::setPermissions(dir.path(), QFile::Permissions(0x7777));
    const QString file = path("Notes.md");
    ASSERT_TRUE(writeFile(file, "private words"));
    QProcess helper;
    // The program's own path comes first, followed by options that pick the one helper test and
    // allow it to run although it is disabled.
    QStringList arguments{QCoreApplication::applicationFilePath(),
                          "--gtest_filter=NoteStorageHelper.DISABLED_SaveOverAFileWithoutPermission",
                          "--gtest_also_run_disabled_tests"};
    if (geteuid() == 0) {
        // The file is given to the user the helper will run as, so in both branches the helper
        // owns a file it may not read.
        ASSERT_EQ(chown(QFile::encodeName(file).constData(), 65534, 65534), 0);
        // `setpriv` takes its own options first and then the command to run, so the program path
        // stays in the list here. Without root it is taken out and started directly.
        arguments = QStringList{"--reuid=65534", "--regid=65534", "--clear-groups"} + arguments;
        helper.setProgram("setpriv");
    } else {
        helper.setProgram(arguments.takeFirst());
    }
    // Permissions go last, after the content is written and the owner set.
    ASSERT_TRUE(QFile::setPermissions(file, QFile::Permissions()));
    helper.setArguments(arguments);
    // The environment set on a `QProcess` replaces the inherited one, so it starts as a copy with
    // the file's path added.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("KOVRA_TEST_NOTES_FILE", file);
    helper.setProcessEnvironment(environment);
    helper.start();
    ASSERT_TRUE(helper.waitForFinished(120000)) << helper.errorString().toStdString();
    // A skipped helper also exits with 0, so the checks of both files below are what proves that
    // the save took place.
    EXPECT_EQ(helper.exitCode(), 0) << helper.readAllStandardOutput().toStdString();

    const QString aside = path("Notes.md.unreadable-20260314-150926");
    // The file moved aside still has no permissions, so the owner needs them back before its
    // content can be compared.
    ASSERT_TRUE(QFile::setPermissions(aside, QFile::ReadOwner | QFile::WriteOwner));
    EXPECT_EQ(contents(aside), QByteArray("private words"));
    EXPECT_EQ(contents(file), QByteArray("typed later"));
}

// Does nothing by itself: the test above starts it in a process of its own and passes the file
// through the environment. Both use `kNow`, which is how the parent knows the name of the file
// kept aside.
TEST(NoteStorageHelper, DISABLED_SaveOverAFileWithoutPermission)
{
    const QString file = qEnvironmentVariable("KOVRA_TEST_NOTES_FILE");
    if (file.isEmpty())
        GTEST_SKIP() << "run by AFileWithoutReadPermissionIsKeptAsideNotReplaced";
    // Makes sure that reading is really denied in this process; with root's rights the save would
    // just replace the file.
    ASSERT_FALSE(NoteStorage::read(file));
    ASSERT_TRUE(NoteStorage::save(file, "typed later", kNow));
}

}  // namespace
}  // namespace kovra
