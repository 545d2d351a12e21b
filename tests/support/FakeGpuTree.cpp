/*
 * Builds a miniature /proc and /sys in a temporary directory, for code that reads GPU state from
 * such files. Everything goes through write and link, which create parent folders as needed. A PCI
 * device has one real folder, and the bus entry and a DRM card both link to it, so a later status
 * change shows through either path.
 */
#include "FakeGpuTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace kovra::test {

FakeGpuTree::FakeGpuTree()
{
    QDir().mkpath(m_dir.filePath("proc"));
    QDir().mkpath(m_dir.filePath("sys/class/drm"));
    QDir().mkpath(m_dir.filePath("sys/bus/pci/devices"));
}

void FakeGpuTree::write(const QString& path, const QByteArray& content)
{
    const QString full = m_dir.filePath(path);
    QDir().mkpath(QFileInfo(full).path());
    QFile file(full);
    // A failed assertion leaves only this function; the caller runs on with the test marked as
    // failed.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << full.toStdString();
    file.write(content);
}

void FakeGpuTree::link(const QString& path, const QString& target)
{
    const QString full = m_dir.filePath(path);
    QDir().mkpath(QFileInfo(full).path());
    // QFile::link does not replace an existing file, so an old link goes first. The target need
    // not exist.
    QFile::remove(full);
    ASSERT_TRUE(QFile::link(target, full)) << full.toStdString();
}

void FakeGpuTree::busyCard(const QString& card, const char* busy, const char* runtimeStatus)
{
    const QString device = QStringLiteral("sys/class/drm/%1/device").arg(card);
    QDir().mkpath(m_dir.filePath(device));
    // A null argument leaves its file out, so a card lacking that reading can be played; "37" is
    // written as a line of its own.
    if (busy)
        write(device + "/gpu_busy_percent", QByteArray(busy) + '\n');
    if (runtimeStatus)
        write(device + "/power/runtime_status", QByteArray(runtimeStatus) + '\n');
}

void FakeGpuTree::pciDevice(const QString& address, const QByteArray& vendor, const QByteArray& deviceClass,
                            const QByteArray& runtimeStatus)
{
    const QString device = "sys/devices/pci0000:00/" + address;
    write(device + "/vendor", vendor + '\n');
    write(device + "/class", deviceClass + '\n');
    write(device + "/power/runtime_status", runtimeStatus + '\n');
    link("sys/bus/pci/devices/" + address, m_dir.filePath(device));
}

void FakeGpuTree::setRuntimeStatus(const QString& address, const QByteArray& runtimeStatus)
{
    write("sys/devices/pci0000:00/" + address + "/power/runtime_status", runtimeStatus + '\n');
}

void FakeGpuTree::drmCard(const QString& card, const QString& address)
{
    // The card must not come from busyCard: that makes `device` a real folder, which QFile::remove
    // does not delete, so linking would fail.
    link("sys/class/drm/" + card + "/device", m_dir.filePath("sys/devices/pci0000:00/" + address));
}

void FakeGpuTree::descriptor(int pid, int fd, const QString& target, const QByteArray& fdinfo)
{
    link(QStringLiteral("proc/%1/fd/%2").arg(pid).arg(fd), target);
    // Empty `fdinfo` stands for an ordinary file: the default text has no drm- lines.
    write(QStringLiteral("proc/%1/fdinfo/%2").arg(pid).arg(fd),
          fdinfo.isEmpty() ? QByteArray("pos:\t0\nflags:\t02\nmnt_id:\t20\nino:\t1\n") : fdinfo);
}

void FakeGpuTree::closeDescriptor(int pid, int fd)
{
    QFile::remove(m_dir.filePath(QStringLiteral("proc/%1/fd/%2").arg(pid).arg(fd)));
    QFile::remove(m_dir.filePath(QStringLiteral("proc/%1/fdinfo/%2").arg(pid).arg(fd)));
}

QByteArray FakeGpuTree::i915Fdinfo(const QString& address, quint64 clientId, quint64 renderNs, quint64 videoNs)
{
    // Engine times are running totals in nanoseconds. Capacity 2 means two video engines, so one
    // second can add up to 2000000000 ns to the video total.
    return QStringLiteral("pos:\t0\nflags:\t02100002\nmnt_id:\t24\nino:\t1058\ndrm-driver:\ti915\n"
                          "drm-client-id:\t%1\ndrm-pdev:\t%2\ndrm-engine-render:\t%3 ns\ndrm-engine-copy:\t0 ns\n"
                          "drm-engine-video:\t%4 ns\ndrm-engine-capacity-video:\t2\ndrm-engine-video-enhance:\t0 ns\n")
        .arg(clientId)
        .arg(address)
        .arg(renderNs)
        .arg(videoNs)
        .toLatin1();
}

}  // namespace kovra::test
