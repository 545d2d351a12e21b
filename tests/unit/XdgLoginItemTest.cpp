/*
 * Switches a login item on and off in a temporary folder and checks the desktop entry it leaves on
 * disk. Some tests let setEnabled write the entry; others overwrite it by hand at item.filePath()
 * and ask isEnabled how that text reads. makeProgram supplies a runnable script for the entries
 * that must count as on, and execValue cuts out the command so that DesktopExec::parse can turn it
 * back into a path. The last two tests block the write itself and expect setEnabled to report it.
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

// Gives the first Exec value as it stands in the file, with quotes and escapes still in place, so
// the caller has to parse it. Without an Exec line the result is a null string.
QString execValue(const QByteArray& entry)
{
    for (const QByteArray& line : entry.split('\n'))
        if (line.startsWith("Exec="))
            return QString::fromUtf8(line.mid(5));
    return {};
}

// The folder is made first because QFile does not create folders, and the chain stops at the first
// step that fails. The owner's execute bit matters: a file that does not run makes an entry read
// as off.
bool makeProgram(const QString& path)
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly)
        && file.write("#!/bin/sh\n") > 0
        && file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST(XdgLoginItemTest, OnWritesAnEntryWhoseExecGivesBackTheProgramAndOffRemovesIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath("config/autostart");
    // Space, double quote, backslash and percent sign all have a meaning in an Exec value, so the
    // path survives the round trip below only if each is escaped on writing and restored on
    // parsing.
    const QString program = dir.filePath(R"(Kovra "Test" \ 100%/kovra-monitor)");
    ASSERT_TRUE(makeProgram(program));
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
    // The list must hold exactly one item: a path split at its spaces would come back as several
    // arguments.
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
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray("[Desktop Entry]\nType=Application\nName=K\nExec=k\n") + line + "\n");
        file.close();
        EXPECT_FALSE(item.isEnabled());
    }
}

TEST(XdgLoginItemTest, AnEntryWhoseProgramIsGoneReadsAsOff)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString program = dir.filePath("build/kovra-monitor");
    ASSERT_TRUE(makeProgram(program));
    XdgLoginItem item(dir.filePath("autostart"), program);
    ASSERT_TRUE(item.setEnabled(true));
    EXPECT_TRUE(item.isEnabled());

    // The build folder moves away.
    ASSERT_TRUE(QDir().rename(dir.filePath("build"), dir.filePath("moved")));
    // The entry has not been touched. It still names the path under build, where there is no
    // program now.
    EXPECT_FALSE(item.isEnabled());
    // Switching it on again writes the program where it is now.
    XdgLoginItem moved(dir.filePath("autostart"), dir.filePath("moved/kovra-monitor"));
    // Both items use the same folder and so the same entry, which still holds the old path until
    // setEnabled rewrites it.
    EXPECT_FALSE(moved.isEnabled());
    ASSERT_TRUE(moved.setEnabled(true));
    EXPECT_TRUE(moved.isEnabled());

    struct Case {
        const char* name;
        QByteArray exec;
        bool enabled;
    };
    // The item's own program is gone by now, yet "Exec=sh" must read as on: the answer comes from
    // the command in the entry, not from the path given to the item. The file that does not run is
    // the entry itself, which exists but has no execute bit.
    const Case cases[] = {
        {"a program found on the PATH", "Exec=sh\n", true},
        {"a name found nowhere", "Exec=kovra-monitor-that-is-not-installed\n", false},
        {"a folder, not a program", "Exec=" + QFile::encodeName(dir.path()) + "\n", false},
        {"a file that does not run", "Exec=" + QFile::encodeName(item.filePath()) + "\n", false},
        {"no Exec line", "", false},
        {"an Exec line that does not parse", "Exec=\"unclosed\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile file(item.filePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[Desktop Entry]\nType=Application\nName=K\n" + c.exec);
        // Closing flushes the buffered text; before that isEnabled could read an empty or partial
        // entry.
        file.close();
        EXPECT_EQ(item.isEnabled(), c.enabled);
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
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    QTemporaryDir dir;
    const QString folder = dir.filePath("autostart");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Without the write bit no file can be created in the folder, while read and execute still let
    // the test list it.
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    XdgLoginItem item(folder, "/usr/bin/kovra-monitor");
    EXPECT_FALSE(item.setEnabled(true));
    EXPECT_FALSE(item.isEnabled());
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty());
    // Write access comes back before dir is destroyed and deletes the tree. The checks above use
    // EXPECT, so a failure there still reaches this line.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

}  // namespace
}  // namespace kovra
