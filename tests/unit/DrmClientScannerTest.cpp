#include "system/DrmClientScanner.h"

#include "FakeGpuTree.h"

#include <QFile>

#include <gtest/gtest.h>

#include <unistd.h>

namespace kovra {
namespace {

const QString kCard = QStringLiteral("0000:00:02.0");

class DrmClientScannerTest : public ::testing::Test {
protected:
    test::FakeGpuTree tree;
    QByteArray proc() const { return QFile::encodeName(tree.root() + "/proc"); }
};

TEST_F(DrmClientScannerTest, ReadsTheClientsOfTheUsersProcessesAndRemembersWhichDescriptorsAreCards)
{
    tree.descriptor(10, 0, "/dev/null");
    tree.descriptor(10, 4, "/dev/dri/renderD128", test::FakeGpuTree::i915Fdinfo(kCard, 1, 500));
    tree.descriptor(10, 9, "/dev/dri/renderD128", test::FakeGpuTree::i915Fdinfo(kCard, 1, 500));
    tree.descriptor(11, 3, "socket:[1234]");
    tree.descriptor(11, 7, "/dev/dri/card0", test::FakeGpuTree::i915Fdinfo(kCard, 2, 40));
    // A file that merely has /dev/dri/ in its path is no card.
    tree.descriptor(11, 8, "/home/me/dev/dri/notes", test::FakeGpuTree::i915Fdinfo(kCard, 3, 99));
    tree.write("proc/self-status", "not a process");

    DrmClientScanner scanner(proc(), ::getuid());
    const DrmClients clients = scanner.scan();
    ASSERT_EQ(clients.keys(), (QList<DrmClientKey>{{kCard, 1}, {kCard, 2}}));
    EXPECT_EQ(clients.value({kCard, 1}).engines.value("render").busy, 500u);
    EXPECT_EQ(scanner.linksResolved(), 6);
    EXPECT_EQ(scanner.listsRead(), 2);

    // The next scans read the cards' fdinfo only: no descriptor list, no link. Both descriptors of one
    // client show its counters.
    for (int fd : {4, 9})
        tree.descriptor(10, fd, "/dev/dri/renderD128", test::FakeGpuTree::i915Fdinfo(kCard, 1, 800));
    const qint64 fdinfos = scanner.fdinfosRead();
    EXPECT_EQ(scanner.scan().value({kCard, 1}).engines.value("render").busy, 800u);
    EXPECT_EQ(scanner.fdinfosRead() - fdinfos, 3);
    EXPECT_EQ(scanner.linksResolved(), 6);

    // A closed card descriptor drops out at once; one opened since is found within a round of looks,
    // and resolving it is the only link read.
    tree.closeDescriptor(11, 7);
    EXPECT_FALSE(scanner.scan().contains({kCard, 2}));
    tree.descriptor(10, 12, "/dev/dri/renderD129", test::FakeGpuTree::i915Fdinfo("0000:03:00.0", 1, 5));
    int scans = 0;
    while (!scanner.scan().contains({"0000:03:00.0", 1}) && ++scans < DrmClientScanner::kLookEvery)
        ;
    EXPECT_LT(scans, DrmClientScanner::kLookEvery);
    EXPECT_EQ(scanner.linksResolved(), 7);
    // Each process's list was read once when it was new and about once a round after, not at every scan.
    const qint64 allScans = 4 + scans;
    EXPECT_LE(scanner.listsRead(), 2 + 2 * (allScans / DrmClientScanner::kLookEvery + 1));
}

TEST_F(DrmClientScannerTest, ANumberOpenedAgainOnSomethingElseIsResolvedAgain)
{
    tree.descriptor(10, 4, "/dev/dri/renderD128", test::FakeGpuTree::i915Fdinfo(kCard, 1, 500));
    DrmClientScanner scanner(proc(), ::getuid());
    EXPECT_EQ(scanner.scan().size(), 1);
    // Closed and opened again on a plain file between two scans: its fdinfo names no client.
    tree.descriptor(10, 4, "/tmp/log");
    EXPECT_TRUE(scanner.scan().isEmpty());
    // Then on a card again: found within a bounded number of scans.
    tree.descriptor(10, 4, "/dev/dri/renderD128", test::FakeGpuTree::i915Fdinfo(kCard, 2, 0));
    bool seen = false;
    for (int scan = 0; scan < 4 * DrmClientScanner::kLookEvery && !seen; ++scan)
        seen = scanner.scan().contains({kCard, 2});
    EXPECT_TRUE(seen);
}

TEST_F(DrmClientScannerTest, OtherUsersProcessesAreNotRead)
{
    tree.descriptor(10, 4, "/dev/dri/renderD128", test::FakeGpuTree::i915Fdinfo(kCard, 1, 500));
    DrmClientScanner scanner(proc(), ::getuid() + 1);
    EXPECT_TRUE(scanner.scan().isEmpty());
    EXPECT_EQ(scanner.linksResolved(), 0);
}

TEST_F(DrmClientScannerTest, TheRealProcReadsWithoutTrouble)
{
    // Whatever runs here, a scan of the real /proc ends and names only clients with an id.
    DrmClientScanner scanner("/proc", ::getuid());
    scanner.scan();
    scanner.scan();
    EXPECT_GT(scanner.linksResolved(), 0);
}

}  // namespace
}  // namespace kovra
