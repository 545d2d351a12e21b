/*
 * Turns the login item on and off in temporary folders and inspects the desktop entry it writes,
 * so the user's real autostart folder is never touched. Reading the state goes through the file:
 * an entry edited by hand can count as off. The last two tests make writing impossible and expect
 * setEnabled to return false with the item still off.
 */
#include "system/DesktopExec.h"
#include "system/XdgLoginItem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace kovra {
namespace {

// Returns what follows the first line-leading "Exec=", still quoted and escaped, or a null string
// when there is no such line. Matching at the line start keeps a key such as TryExec from being
// taken for it.
QString execValue(const QByteArray& entry)
{
    for (const QByteArray& line : entry.split('\n'))
        if (line.startsWith("Exec="))
            return QString::fromUtf8(line.mid(5));
    return {};
}

TEST(XdgLoginItemTest, OnWritesAnEntryWhoseExecGivesBackTheProgramAndOffRemovesIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Neither level of this path exists yet, so switching on has to create both.
    const QString folder = dir.filePath("config/autostart");
    // The space, quotes, backslash and percent sign all have special meaning in an Exec value;
    // parsing must give back this exact path as a single argument.
    const QString program = R"(/opt/Kovra "Test" \ 100%/kovra-monitor)";
    XdgLoginItem item(folder, program);
    EXPECT_FALSE(item.isEnabled());

    ASSERT_TRUE(item.setEnabled(true));
    EXPECT_TRUE(item.isEnabled());
    QFile file(QDir(folder).filePath("kovra-monitor.desktop"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray entry = file.readAll();
    EXPECT_TRUE(entry.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(entry.contains("\nType=Application\n"));
    EXPECT_TRUE(entry.contains("\nName=Kovra Monitor\n"));
    EXPECT_TRUE(entry.contains("\nX-GNOME-Autostart-enabled=true\n"));
    EXPECT_EQ(DesktopExec::parse(execValue(entry)), QStringList{program});
    // Nothing is left behind by the atomic write.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"kovra-monitor.desktop"});

    ASSERT_TRUE(item.setEnabled(false));
    EXPECT_FALSE(item.isEnabled());
    EXPECT_FALSE(file.exists());
    // Off while already off is no failure.
    EXPECT_TRUE(item.setEnabled(false));
}

TEST(XdgLoginItemTest, AnEntrySwitchedOffByHandReadsAsOff)
{
    QTemporaryDir dir;
    XdgLoginItem item(dir.path(), "/usr/bin/kovra-monitor");
    for (const char* line : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
        SCOPED_TRACE(line);
        QFile file(item.filePath());
        // Truncating leaves only the current switch in the file, so each one is shown to be enough
        // by itself.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray("[Desktop Entry]\nType=Application\nName=K\nExec=k\n") + line + "\n");
        // Closing flushes the buffered text to disk before isEnabled reads it.
        file.close();
        EXPECT_FALSE(item.isEnabled());
    }
}

TEST(XdgLoginItemTest, AFolderThatCannotBeMadeFails)
{
    QTemporaryDir dir;
    // A file where the autostart folder should be.
    const QString blocked = dir.filePath("autostart");
    QFile file(blocked);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    XdgLoginItem item(blocked, "/usr/bin/kovra-monitor");
    EXPECT_FALSE(item.setEnabled(true));
    EXPECT_FALSE(item.isEnabled());
}

TEST(XdgLoginItemTest, AReadOnlyFolderFailsWithoutLeavingAFile)
{
    // Root bypasses permission bits, so the write would succeed and the expectations below would
    // fail.
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    QTemporaryDir dir;
    const QString folder = dir.filePath("autostart");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Read and execute still allow listing the folder, which the leftover check needs, but not
    // creating files in it.
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    XdgLoginItem item(folder, "/usr/bin/kovra-monitor");
    EXPECT_FALSE(item.setEnabled(true));
    EXPECT_FALSE(item.isEnabled());
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty());
    // Write permission comes back so that the temporary folder's clean-up can delete whatever a
    // failed run left inside.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

}  // namespace
}  // namespace kovra
