/*
 * Pins down how a 32-byte key file is read, created and replaced, using real files, links, pipes
 * and folders in a temporary directory made anew for each test. Most cases put something at the
 * fixture's path, call loadOrCreate and compare the returned variant, a key or a Failure, with
 * what lies on disk afterwards. The line they draw runs between content that counts as absent,
 * which a new key replaces, and a read fault, which must leave the stored key untouched.
 */
#include "link/LinkKeyFile.h"

#include "FileTestHelpers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace kovra {
namespace {

using LinkKeyFile::Failure;
using LinkKeyFile::Read;
using test::contents;
using test::isSymlink;
using test::writeFile;

// lstat reports on a symlink itself and not on its target, so a link left in place cannot pass
// with its target's mode. A failed lstat gives 0, which matches neither 0600 nor 0644 expected
// below.
mode_t permissions(const QString& path)
{
    struct stat status {};
    if (lstat(QFile::encodeName(path).constData(), &status) != 0)
        return 0;
    return status.st_mode & 07777;
}

// False for a missing path and also for a symlink to a regular file, because lstat does not follow
// the link.
bool isRegularFile(const QString& path)
{
    struct stat status {};
    return lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISREG(status.st_mode);
}

QByteArray keyBytes(char fill)
{
    return QByteArray(32, fill);
}

class LinkKeyFileTest : public ::testing::Test {
protected:
    // Must stay declared before path, whose initializer calls dir.filePath.
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("Quorvel/phone.key"));

    // Makes only the parent folder, so each test can put its own file, link, pipe or folder at
    // path, or leave it missing.
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("Quorvel")))); }

    // Uses EXPECT because ASSERT returns void and cannot stand in a function with a result. On a
    // Failure the test is marked failed and runs on with a default key.
    Seal::SymmetricKey loaded()
    {
        auto result = LinkKeyFile::loadOrCreate(path);
        EXPECT_TRUE(std::holds_alternative<Seal::SymmetricKey>(result));
        return std::holds_alternative<Seal::SymmetricKey>(result) ? std::get<Seal::SymmetricKey>(result)
                                                                  : Seal::SymmetricKey();
    }
};

TEST_F(LinkKeyFileTest, MissingOrWrongLengthFileGetsANewOwnerOnlyKey)
{
    struct Case {
        const char* name;
        std::optional<QByteArray> before;  // absent: no file
    };
    // Every length here differs from 32: 0, 31, 33 and, for the base64 text, 44 characters, since
    // 32 bytes make 11 groups of four.
    const Case cases[] = {
        {"no file", std::nullopt},
        {"empty file", QByteArray()},
        {"31 bytes", QByteArray(31, 'a')},
        {"33 bytes", QByteArray(33, 'b')},
        {"base64 text of a key", keyBytes('c').toBase64()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All rows share one folder, so the key saved by the previous row has to go before this
        // row's content is put down.
        QFile::remove(path);
        if (c.before) {
            ASSERT_TRUE(writeFile(path, *c.before));
        }
        const Seal::SymmetricKey key = loaded();
        const std::optional<QByteArray> stored = contents(path);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->size(), 32);
        EXPECT_EQ(*stored, key.toByteArray());
        EXPECT_NE(key.toByteArray(), QByteArray(32, '\0'));
        EXPECT_EQ(permissions(path), mode_t(0600));
        // The next start reads the same key back.
        EXPECT_EQ(loaded(), key);
    }
}

TEST_F(LinkKeyFileTest, AKeyOfExactly32BytesIsUsedAsItIsWhateverItsPermissions)
{
    ASSERT_TRUE(writeFile(path, keyBytes('k')));
    // An explicit chmod fixes the mode whatever the umask is. 0644 differs from the 0600 of a
    // newly made key, so a rewrite of the file would show in the mode as well.
    ASSERT_EQ(chmod(QFile::encodeName(path).constData(), 0644), 0);
    EXPECT_EQ(loaded().toByteArray(), keyBytes('k'));
    EXPECT_EQ(contents(path), keyBytes('k'));
    EXPECT_EQ(permissions(path), mode_t(0644));
}

TEST_F(LinkKeyFileTest, APlantedLinkIsNeverFollowedNorWrittenThrough)
{
    // Someone points phone.key at a key they know, or at a file they want overwritten.
    const QString target = dir.filePath(QStringLiteral("known.key"));
    ASSERT_TRUE(writeFile(target, keyBytes('x')));
    ASSERT_TRUE(QFile::link(target, path));

    // Read on its own before loaded(), which replaces the link. The target holds a well-formed 32
    // bytes, so only the link itself can explain the outcome absent.
    const Read read = LinkKeyFile::read(path);
    EXPECT_EQ(read.outcome, Read::Outcome::absent);

    const Seal::SymmetricKey key = loaded();
    EXPECT_NE(key.toByteArray(), keyBytes('x'));
    // The target keeping its bytes shows that the new key took the link's place and was not
    // written through it.
    EXPECT_EQ(contents(target), keyBytes('x'));
    EXPECT_FALSE(isSymlink(path));
    EXPECT_TRUE(isRegularFile(path));
    EXPECT_EQ(contents(path), key.toByteArray());
    EXPECT_EQ(permissions(path), mode_t(0600));
}

TEST_F(LinkKeyFileTest, APipeInPlaceOfTheKeyDoesNotBlockAndIsReplaced)
{
    // Opening a pipe for reading normally waits for a writer, and none exists here. A read that
    // blocks would therefore show up as a hang, not as a failed expectation.
    ASSERT_EQ(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    EXPECT_EQ(LinkKeyFile::read(path).outcome, Read::Outcome::absent);
    const Seal::SymmetricKey key = loaded();
    EXPECT_TRUE(isRegularFile(path));
    EXPECT_EQ(contents(path), key.toByteArray());
}

TEST_F(LinkKeyFileTest, AReadThatFailsKeepsTheFileAndGivesNoKey)
{
    ASSERT_TRUE(writeFile(path, keyBytes('s')));
    int reads = 0;
    // Stands in for the real read, so the fault is certain although the file on disk holds a good
    // key. The counter shows that loadOrCreate asks once and does not try again.
    const auto failingRead = [&](const QString&) {
        ++reads;
        Read read;
        read.outcome = Read::Outcome::unreadable;
        read.error = EIO;
        return read;
    };
    const auto result = LinkKeyFile::loadOrCreate(path, failingRead);
    EXPECT_EQ(reads, 1);
    ASSERT_TRUE(std::holds_alternative<Failure>(result));
    EXPECT_EQ(std::get<Failure>(result), Failure::couldNotRead);
    EXPECT_EQ(contents(path), keyBytes('s'));
}

TEST_F(LinkKeyFileTest, RunningOutOfDescriptorsIsAPassingFaultNotAMissingKey)
{
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the sanitizer runtime needs descriptors of its own";
#endif
    ASSERT_TRUE(writeFile(path, keyBytes('d')));
    rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    rlimit lowered = before;
    // Only the soft limit is lowered, which keeps the loop below short and lets the old value be
    // restored afterwards. A limit already under 512 stays as it is.
    lowered.rlim_cur = std::min<rlim_t>(before.rlim_cur, 512);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    std::vector<int> held;
    // Each successful dup takes one descriptor, so the loop ends when none is left and the next
    // open must fail.
    for (int fd; (fd = ::dup(0)) >= 0;)
        held.push_back(fd);
    // Both results are only stored while descriptors are exhausted. The checks wait until the held
    // ones are closed, because contents() has to open the file and an early ASSERT return would
    // leave the limit lowered for later tests.
    const Read read = LinkKeyFile::read(path);
    const auto result = LinkKeyFile::loadOrCreate(path);
    for (const int fd : held)
        ::close(fd);
    setrlimit(RLIMIT_NOFILE, &before);

    EXPECT_EQ(read.outcome, Read::Outcome::unreadable);
    EXPECT_EQ(read.error, EMFILE);
    ASSERT_TRUE(std::holds_alternative<Failure>(result));
    EXPECT_EQ(std::get<Failure>(result), Failure::couldNotRead);
    EXPECT_EQ(contents(path), keyBytes('d'));
    // With descriptors available again the same key loads, so the fault cost nothing.
    EXPECT_EQ(loaded().toByteArray(), keyBytes('d'));
}

TEST_F(LinkKeyFileTest, AFolderThatCannotBeMadeFailsTheSave)
{
    // A file where the folder should be: neither the folder nor the key can be made.
    const QString blocker = dir.filePath(QStringLiteral("blocked"));
    ASSERT_TRUE(writeFile(blocker, "not a folder"));
    const QString inside = blocker + QStringLiteral("/phone.key");
    const auto result = LinkKeyFile::loadOrCreate(inside);
    ASSERT_TRUE(std::holds_alternative<Failure>(result));
    EXPECT_EQ(std::get<Failure>(result), Failure::couldNotSave);
    EXPECT_EQ(contents(blocker), QByteArray("not a folder"));
}

TEST_F(LinkKeyFileTest, TheFolderIsMadeWhenMissing)
{
    // Two levels, a and a/b, are missing, so making just the last folder would not be enough.
    const QString deeper = dir.filePath(QStringLiteral("a/b/phone.key"));
    const auto result = LinkKeyFile::loadOrCreate(deeper);
    ASSERT_TRUE(std::holds_alternative<Seal::SymmetricKey>(result));
    EXPECT_EQ(contents(deeper), std::get<Seal::SymmetricKey>(result).toByteArray());
}

TEST_F(LinkKeyFileTest, AFolderInPlaceOfTheKeyIsLeftAloneAndFailsTheSave)
{
    // Makes a directory under the key's own name. The failure must come from the save, and the
    // directory must still be there afterwards.
    ASSERT_TRUE(QDir().mkpath(path));
    const auto result = LinkKeyFile::loadOrCreate(path);
    ASSERT_TRUE(std::holds_alternative<Failure>(result));
    EXPECT_EQ(std::get<Failure>(result), Failure::couldNotSave);
    EXPECT_TRUE(QFileInfo(path).isDir());
}

}  // namespace
}  // namespace kovra
