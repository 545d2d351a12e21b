/*
 * Checks moving, creating and opening files inside a folder addressed by an open descriptor,
 * against a real temporary directory. A test lays out entries by path, calls the function with the
 * folder's descriptor and a bare entry name, then reads the disk again by path to see what
 * happened. The functions report through a return value where 0 means success, and moveToFreeName
 * also hands back the name it settled on.
 */
#include "transfer/ReceivedFiles.h"

#include "FileTestHelpers.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kovra {
namespace {

using ReceivedFiles::Descriptor;

class ReceivedFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        ASSERT_EQ(ReceivedFiles::openFolder(root.path(), folder), 0);
    }

    QString path(const QString& name) const { return QDir(root.path()).filePath(name); }

    QTemporaryDir root;
    // Declared after root, so it is destroyed first, before root deletes the directory it refers
    // to.
    Descriptor folder;
};

TEST_F(ReceivedFilesTest, NameThatAppearsJustBeforeTheMoveIsNotOverwritten)
{
    ASSERT_TRUE(test::writeFile(path(".t.part"), "ours"));

    QStringList tried;
    // The callback runs with a candidate name before that name is tried. Taking photo.jpg inside
    // it makes the first move fail, so photo 2.jpg has to be tried next, and the contents of both
    // files show that nothing was replaced.
    const ReceivedFiles::Moved moved = ReceivedFiles::moveToFreeName(
        folder.get(), ".t.part", folder.get(), QStringLiteral("photo.jpg"),
        [&](const QString& candidate) {
            tried.append(candidate);
            // Another program saves a file under the chosen name after it was found free.
            if (tried.size() == 1) {
                ASSERT_TRUE(test::writeFile(path(candidate), "theirs"));
            }
        });
    EXPECT_EQ(moved.error, 0);
    EXPECT_EQ(moved.name, QStringLiteral("photo 2.jpg"));
    EXPECT_EQ(tried, (QStringList{QStringLiteral("photo.jpg"), QStringLiteral("photo 2.jpg")}));
    EXPECT_EQ(test::contents(path("photo.jpg")), QByteArray("theirs"));
    EXPECT_EQ(test::contents(path("photo 2.jpg")), QByteArray("ours"));
    EXPECT_FALSE(test::entryExists(path(".t.part")));
}

TEST_F(ReceivedFilesTest, MoveWithoutReplacingKeepsBothFiles)
{
    ASSERT_TRUE(test::writeFile(path("from"), "new"));
    ASSERT_TRUE(test::writeFile(path("to"), "old"));
    EXPECT_EQ(ReceivedFiles::moveWithoutReplacing(folder.get(), "from", folder.get(), "to"), EEXIST);
    EXPECT_EQ(test::contents(path("from")), QByteArray("new"));
    EXPECT_EQ(test::contents(path("to")), QByteArray("old"));
    EXPECT_EQ(ReceivedFiles::moveWithoutReplacing(folder.get(), "from", folder.get(), "free"), 0);
    EXPECT_EQ(test::contents(path("free")), QByteArray("new"));
}

TEST_F(ReceivedFilesTest, CreateEmptyReplacesALinkButNotAFolder)
{
    ASSERT_TRUE(test::writeFile(path("target"), "keep"));
    // The link's target is relative, so it resolves within the same folder. If createEmpty
    // followed the link, target would be emptied instead.
    ASSERT_EQ(symlink("target", QFile::encodeName(path("link")).constData()), 0);
    EXPECT_EQ(ReceivedFiles::createEmpty(folder.get(), "link"), 0);
    EXPECT_FALSE(test::isSymlink(path("link")));
    EXPECT_EQ(test::contents(path("link")), QByteArray());
    EXPECT_EQ(test::contents(path("target")), QByteArray("keep"));

    ASSERT_TRUE(QDir(root.path()).mkdir("folder"));
    ASSERT_TRUE(test::writeFile(path("folder/inside"), "keep"));
    EXPECT_NE(ReceivedFiles::createEmpty(folder.get(), "folder"), 0);
    EXPECT_EQ(test::contents(path("folder/inside")), QByteArray("keep"));
}

TEST_F(ReceivedFilesTest, OpenRegularRefusesEverythingElse)
{
    ASSERT_TRUE(test::writeFile(path("target"), "keep"));
    ASSERT_EQ(symlink("target", QFile::encodeName(path("link")).constData()), 0);
    ASSERT_EQ(mkfifo(QFile::encodeName(path("fifo")).constData(), 0600), 0);
    ASSERT_TRUE(QDir(root.path()).mkdir("folder"));
    struct Case {
        const char* name;
        QByteArray entry;
        bool opens;
    };
    const Case cases[] = {
        {"regular file", "target", true},
        {"link", "link", false},
        {"fifo without a reader", "fifo", false},
        {"folder", "folder", false},
        {"missing", "missing", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Descriptor file;
        // Starts at a value no file can have, so the 4 checked below, the length of "keep", must
        // come from openRegular.
        qint64 size = -1;
        EXPECT_EQ(ReceivedFiles::openRegular(folder.get(), c.entry, file, size) == 0, c.opens);
        EXPECT_EQ(file.get() >= 0, c.opens);
        if (c.opens) {
            EXPECT_EQ(size, 4);
        }
    }
}

TEST_F(ReceivedFilesTest, FifoWithAReaderIsStillRefused)
{
    ASSERT_EQ(mkfifo(QFile::encodeName(path("fifo")).constData(), 0600), 0);
    // O_NONBLOCK lets this read end open at once with no writer. While it is held, a non-blocking
    // open for writing would succeed instead of failing with ENXIO, so the refusal has to rest on
    // what the entry is.
    const int reader = open(QFile::encodeName(path("fifo")).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    Descriptor file;
    qint64 size = 0;
    EXPECT_NE(ReceivedFiles::openRegular(folder.get(), "fifo", file, size), 0);
    close(reader);
}

}  // namespace
}  // namespace kovra
