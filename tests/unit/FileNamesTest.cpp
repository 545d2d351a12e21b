/*
 * Checks the rules that turn a name sent by a peer into one usable on disk. isUuidText() decides
 * which texts count as ids, safeName() cleans and shortens a name, numbered() adds a number to it,
 * and freeURL() picks the first name not yet taken in a folder. Most tests walk a table of inputs
 * and expected results, with SCOPED_TRACE naming the failing row. The tests that need real
 * directory entries make them in a temporary folder.
 */
#include "transfer/FileInbox.h"
#include "transfer/FileNames.h"

#include "FileTestHelpers.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace kovra {
namespace {

TEST(FileNamesTest, UuidTextIsTheOnlyIdForm)
{
    struct Case {
        const char* name;
        QString text;
        bool isUuid;
    };
    // Several wrong rows are 36 characters long like a real id, such as the misplaced hyphen, the
    // "g" and the slash, so checking the length alone would let them through. The version digit is
    // not restricted: "F" is accepted.
    const Case cases[] = {
        {"lower case", "0f8e2b4a-1c3d-4e5f-8a9b-0c1d2e3f4a5b", true},
        {"upper case", "0F8E2B4A-1C3D-4E5F-8A9B-0C1D2E3F4A5B", true},
        {"mixed case, any version digit", "0f8E2b4A-1c3d-Fe5f-8a9b-0c1d2e3f4a5B", true},
        {"braces", "{0f8e2b4a-1c3d-4e5f-8a9b-0c1d2e3f4a5b}", false},
        {"no hyphens", "0f8e2b4a1c3d4e5f8a9b0c1d2e3f4a5b", false},
        {"hyphen misplaced", "0f8e2b4a1-c3d-4e5f-8a9b-0c1d2e3f4a5b", false},
        {"not hex", "0f8e2b4a-1c3d-4e5f-8a9b-0c1d2e3f4a5g", false},
        {"path", "../../../../etc/passwd-aaaa-bbbbbbbbbb", false},
        {"slash in place of a digit", "0f8e2b4a-1c3d-4e5f-8a9b-0c1d2e3f4a/b", false},
        {"one short", "0f8e2b4a-1c3d-4e5f-8a9b-0c1d2e3f4a5", false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FileNames::isUuidText(c.text), c.isUuid);
    }
}

TEST(FileNamesTest, SafeNameMakesHostileNamesHarmless)
{
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");  // 4 bytes
    // Four people of 4 bytes joined by three joiners of 3 bytes: 16 + 9 = 25.
    const QString family = QString::fromUtf8(
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7\xE2\x80\x8D\xF0\x9F\x91\xA6");  // 25 bytes
    const QString people = QString(family).remove(QChar(0x200D));                              // 16 bytes
    const QString flag = QString::fromUtf8("\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7");  // 8 bytes, one character
    struct Case {
        const char* name;
        QString sent;
        QString safe;
    };
    // The stem may take 180 bytes of UTF-8 and is cut between whole characters. Flags have 8
    // bytes, so 22 of them (176) fit and a 23rd would make 184. An "e" with its accent after 179
    // letters would reach 182, so both go. Eleven groups of people take 176 bytes, which leaves
    // room for one more person, two UTF-16 units. If not even the first character fits, the stem
    // becomes "file" and the extension stays.
    const Case cases[] = {
        {"parent path", "../a.txt", "_a.txt"},
        {"absolute path", "/etc/passwd", "_etc_passwd"},
        {"dot dot", "..", "file"},
        {"one dot", ".", "file"},
        {"three dots", "...", "file"},
        {"empty", "", "file"},
        {"spaces only", "   ", "file"},
        {"colon and slash", "a:b/c.txt", "a_b_c.txt"},
        {"backslash", "a\\..\\b.txt", "a_.._b.txt"},
        {"hidden file", " .bashrc", "bashrc"},
        {"control characters", QStringLiteral("bad") + QChar(0) + "\a\x1b[31mname\n.txt", "bad[31mname.txt"},
        {"right-to-left override", QStringLiteral("invoice\u202Efdp.exe"), "invoicefdp.exe"},
        {"zero width space", QStringLiteral("zero\u200Bwidth.pdf"), "zerowidth.pdf"},
        {"line and paragraph separators", QStringLiteral("a\u2028b\u2029c.txt"), "abc.txt"},
        {"only control characters", QStringLiteral("\x01\x02\x7f"), "file"},
        {"lone surrogate", QString(QChar(0xD800)) + "x.txt", "x.txt"},
        {"double extension kept", "archive.tar.gz", "archive.tar.gz"},
        {"trailing dot", "name.", "name."},
        {"long name keeps 180 letters and extension", QString(300, u'a') + ".pdf", QString(180, u'a') + ".pdf"},
        {"extension over 20 bytes is part of the name", QString(200, u'a') + "." + QString(21, u'b'),
         QString(180, u'a')},
        {"extension of exactly 20 bytes", "x." + QString(20, u'e'), "x." + QString(20, u'e')},
        {"combining accent is not cut apart", QString(179, u'a') + QStringLiteral("e\u0301") + ".txt",
         QString(179, u'a') + ".txt"},
        {"300 bytes of emoji", smile.repeated(75) + ".png", smile.repeated(45) + ".png"},
        {"300 bytes of flags are cut between flags", flag.repeated(38), flag.repeated(22)},
        // Joiners are format characters: a joined emoji falls apart into its people.
        {"joined emoji lose their joiners", family.repeated(12), people.repeated(11) + people.left(2)},
        {"one character longer than the limit", "a" + QString(200, QChar(0x0301)) + ".txt", "file.txt"},
        {"ordinary name unchanged", "Holiday photo (1).jpeg", "Holiday photo (1).jpeg"},
        // Qt's Myanmar tailoring reports a boundary inside the pair that follows.
        {"pair after Myanmar is not halved", QStringLiteral("\u1000") + QString(58, QChar(0xFFFD)) + smile + "x.txt",
         QStringLiteral("\u1000") + QString(58, QChar(0xFFFD)) + ".txt"},
        {"mark outside the basic plane stays with its letter",
         QString(179, u'a') + "e" + QString::fromUcs4(U"\U000E0100") + ".txt", QString(179, u'a') + ".txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString safe = FileInbox::safeName(c.sent);
        EXPECT_EQ(safe, c.safe);
        EXPECT_FALSE(safe.isEmpty());
        EXPECT_FALSE(safe.contains(u'/'));
        EXPECT_FALSE(safe.startsWith(u'.') || safe.startsWith(u' '));
        // 180 bytes of stem, the dot and at most 20 bytes of extension.
        EXPECT_LE(safe.toUtf8().size(), 201);
        // Half a surrogate pair has no UTF-8 form and would come back as a replacement character,
        // so this catches a cut through a pair.
        EXPECT_EQ(QString::fromUtf8(safe.toUtf8()), safe) << "survives UTF-8 unchanged";
        // Cleaning twice must give the same name, or a name that passes through two places would
        // change on the way.
        EXPECT_EQ(FileInbox::safeName(safe), safe) << "a safe name stays as it is";
    }
}

TEST(FileNamesTest, SafeNamesAreAcceptedByTheFilesystem)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");
    // Raw sizes of 400, 1204 and 1001 bytes, each too long for a file name until it is shortened.
    const QString names[] = {smile.repeated(100), QString(400, QChar(0x4E2D)) + ".txt", QString(1000, u'x') + "."};
    for (const QString& sent : names) {
        const QString safe = FileInbox::safeName(sent);
        // A numbered copy must fit the 255-byte limit as well.
        for (const QString& name : {safe, FileNames::numbered(safe, 1'000'000'000)}) {
            SCOPED_TRACE(name.toStdString());
            EXPECT_TRUE(test::writeFile(QDir(folder.path()).filePath(name), "x"));
        }
    }
}

TEST(FileNamesTest, SafeNameOfAHugeNameIsQuick)
{
    // Names arrive inside request frames of megabytes; one pass, never a loop per character.
    const QString huge = QString(4'000'000, QChar(0x00E9)) + ".txt";
    // Each letter takes 2 bytes in UTF-8, so 90 of them fill the 180 bytes, and the extension is
    // still found at the far end.
    EXPECT_EQ(FileInbox::safeName(huge), QString(90, QChar(0x00E9)) + ".txt");
}

TEST(FileNamesTest, FreeUrlNumbersTakenNames)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QDir dir(folder.path());
    for (const char* taken : {"photo.jpg", "photo 2.jpg", "README", "archive.tar.gz", "name."})
        ASSERT_TRUE(test::writeFile(dir.filePath(taken), "taken"));
    ASSERT_TRUE(dir.mkdir("Folder.app"));
    // Made with symlink() to a target that does not exist. An existence test that follows links
    // would call this name free, although the entry is there.
    ASSERT_EQ(symlink("/nonexistent/target", QFile::encodeName(dir.filePath("dangling.txt")).constData()), 0);

    struct Case {
        const char* name;
        QString wanted;
        QString free;
    };
    // Numbering starts at 2 and goes before the last extension: with "photo.jpg" and "photo 2.jpg"
    // taken, the answer is "photo 3.jpg". A dot at the very end starts no extension, so the number
    // follows it.
    const Case cases[] = {
        {"free name is kept", "new.jpg", "new.jpg"},
        {"two taken", "photo.jpg", "photo 3.jpg"},
        {"no extension", "README", "README 2"},
        {"last extension only", "archive.tar.gz", "archive.tar 2.gz"},
        {"trailing dot has no extension", "name.", "name. 2"},
        {"a folder counts as taken", "Folder.app", "Folder 2.app"},
        {"a dangling link counts as taken", "dangling.txt", "dangling 2.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FileInbox::freeURL(c.wanted, folder.path()), dir.filePath(c.free));
    }
    // In a folder that does not exist nothing is taken, so the wanted name comes back without a
    // number.
    EXPECT_EQ(FileInbox::freeURL("a.txt", dir.filePath("missing")), dir.filePath("missing/a.txt"));
}

}  // namespace
}  // namespace kovra
