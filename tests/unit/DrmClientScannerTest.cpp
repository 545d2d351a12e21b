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

TEST_F(DrmClientScannerTest, ReadsTheClientsOfTheUsersProcessesOnce)
{
    tree.descriptor(10, 0, "/dev/null");
    tree.descriptor(10, 4, "/dev/dri/renderD128", test::FakeGpuTree::i915Fdinfo(kCard, 1, 500));
    tree.descriptor(10, 9, "/dev/dri/renderD128", test::FakeGpuTree::i915Fdinfo(kCard, 1, 500));
    tree.descriptor(11, 3, "socket:[1234]");
    tree.descriptor(11, 7, "/dev/dri/card0", test::FakeGpuTree::i915Fdinfo(kCard, 2, 40));
    // A file that merely lives under /dev/dri-like names elsewhere is no card.
    tree.descriptor(11, 8, "/home/me/dev/dri/notes", test::FakeGpuTree::i915Fdinfo(kCard, 3, 99));
    tree.write("proc/self-status", "not a process");

    DrmClientScanner scanner(proc(), ::getuid());
    const DrmClients clients = scanner.scan();
    ASSERT_EQ(clients.keys(), (QList<DrmClientKey>{{kCard, 1}, {kCard, 2}}));
    EXPECT_EQ(clients.value({kCard, 1}).engines.value("render").busy, 500u);
    EXPECT_EQ(scanner.linksResolved(), 6);

    // Known descriptors are not resolved again; only their fdinfo is read.
    tree.descriptor(10, 4, "/dev/dri/renderD128", test::FakeGpuTree::i915Fdinfo(kCard, 1, 800));
    const qint64 fdinfos = scanner.fdinfosRead();
    EXPECT_EQ(scanner.scan().value({kCard, 1}).engines.value("render").busy, 800u);
    EXPECT_EQ(scanner.linksResolved(), 6);
    EXPECT_EQ(scanner.fdinfosRead() - fdinfos, 3);

    // A new descriptor is resolved; a closed one and an ended process drop out.
    tree.descriptor(10, 12, "/dev/dri/renderD129", test::FakeGpuTree::i915Fdinfo("0000:03:00.0", 1, 5));
    tree.closeDescriptor(11, 7);
    const DrmClients later = scanner.scan();
    EXPECT_EQ(scanner.linksResolved(), 7);
    EXPECT_EQ(later.keys(), (QList<DrmClientKey>{{kCard, 1}, {"0000:03:00.0", 1}}));
}

TEST_F(DrmClientScannerTest, ANumberOpenedAgainOnSomethingElseIsResolvedAgain)
{
    tree.descriptor(10, 4, "/dev/dri/renderD128", test::FakeGpuTree::i915Fdinfo(kCard, 1, 500));
    DrmClientScanner scanner(proc(), ::getuid());
    EXPECT_EQ(scanner.scan().size(), 1);
    // Closed and opened again on a plain file between two scans: its fdinfo names no client.
    tree.descriptor(10, 4, "/tmp/log");
    EXPECT_TRUE(scanner.scan().isEmpty());
    tree.descriptor(10, 4, "/dev/dri/renderD128", test::FakeGpuTree::i915Fdinfo(kCard, 2, 0));
    // Looked at again within a bounded number of scans.
    bool seen = false;
    for (int scan = 0; scan < 40 && !seen; ++scan)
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
