/*
 * Checks how files are revealed and opened on the desktop, with a fake file manager on the session
 * bus and a recorder for URLs handed to the desktop. A reveal goes to the file manager if there is
 * one and otherwise opens the containing folder; the tests look at both ends, so that one reveal
 * never leads to both.
 */
#include "system/DesktopWorkspace.h"

#include "FakeFileManager.h"
#include "Services.h"
#include "WaitFor.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kovra {
namespace {

using namespace std::chrono_literals;

class DesktopWorkspaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KOVRA_REQUIRE(test::missingSessionBus());
        ASSERT_TRUE(lock.isHeld());
        ASSERT_TRUE(dir.isValid());
        // Characters a URI must escape, and one it must not change.
        file = dir.filePath(QStringLiteral("Q3 report #2 (final) ü.pdf"));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }

    // The reveal settles: whether the file manager showed it.
    std::optional<bool> revealAndWait(const QString& path)
    {
        // Stays empty if no answer comes within 15 seconds, so a missing signal differs from
        // false, which means the folder was opened instead.
        std::optional<bool> shown;
        const auto connection = QObject::connect(&workspace, &DesktopWorkspace::revealFinished,
                                                 [&](const QString&, bool byFileManager) { shown = byFileManager; });
        workspace.reveal(path);
        test::waitFor([&] { return shown.has_value(); }, 15s);
        // The slot writes to a local variable by reference and must be gone before this method
        // returns.
        QObject::disconnect(connection);
        return shown;
    }

    // No other test's file manager comes and goes meanwhile.
    test::FileManagerLock lock;
    QTemporaryDir dir;
    QString file;
    DesktopWorkspace workspace;
};

TEST_F(DesktopWorkspaceTest, RevealAsksTheFileManagerOnTheSessionBusForTheFilesUri)
{
    test::FakeFileManager fileManager;
    ASSERT_TRUE(fileManager.isServing());
    test::OpenedUrls opened;

    EXPECT_EQ(revealAndWait(file), std::optional<bool>(true));
    ASSERT_EQ(fileManager.shownItems.size(), 1);
    ASSERT_EQ(fileManager.shownItems.first().size(), 1);
    const QString uri = fileManager.shownItems.first().first();
    EXPECT_TRUE(uri.startsWith(QLatin1String("file:///"))) << uri.toStdString();
    EXPECT_FALSE(uri.contains(QLatin1Char(' '))) << uri.toStdString();
    // A bare # would start a fragment and cut the file name short, so "#2" has to arrive as
    // "%232".
    EXPECT_TRUE(uri.contains(QLatin1String("%232"))) << uri.toStdString();
    // Decoding gives back the exact path, the ü included.
    EXPECT_EQ(QUrl(uri).toLocalFile(), file);
    // The file manager showed it: no folder window besides.
    EXPECT_TRUE(opened.urls.isEmpty());
}

TEST_F(DesktopWorkspaceTest, WithoutAFileManagerRevealOpensTheContainingFolder)
{
    test::OpenedUrls opened;
    EXPECT_EQ(revealAndWait(file), std::optional<bool>(false));
    ASSERT_EQ(opened.urls.size(), 1);
    // The folder is opened, not the file itself.
    EXPECT_EQ(opened.urls.first(), QUrl::fromLocalFile(dir.path()));
}

TEST_F(DesktopWorkspaceTest, OpenHandsTheFileToTheDesktopAndSkipsAFileThatIsGone)
{
    test::OpenedUrls opened;
    EXPECT_TRUE(workspace.open(file));
    ASSERT_EQ(opened.urls.size(), 1);
    EXPECT_EQ(opened.urls.first().toLocalFile(), file);

    // With the file gone, open() must report failure and hand nothing on: the count stays at 1.
    ASSERT_TRUE(QFile::remove(file));
    EXPECT_FALSE(workspace.open(file));
    EXPECT_EQ(opened.urls.size(), 1);
}

}  // namespace
}  // namespace kovra
