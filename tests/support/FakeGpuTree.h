#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace kovra::test {

// A folder standing for "/" with the /sys and /proc entries GPU load is read from: cards, PCI devices
// with their power state, and processes with descriptors and their fdinfo.
class FakeGpuTree {
public:
    FakeGpuTree();

    QString root() const { return m_dir.path(); }
    void write(const QString& path, const QByteArray& content);
    void link(const QString& path, const QString& target);

    // A DRM card that keeps gpu_busy_percent (nullptr: none) and, when given, a runtime status.
    void busyCard(const QString& card, const char* busy, const char* runtimeStatus = nullptr);
    // A PCI device at `address` (0000:01:00.0) with its vendor, class and runtime status.
    void pciDevice(const QString& address, const QByteArray& vendor, const QByteArray& deviceClass,
                   const QByteArray& runtimeStatus);
    void setRuntimeStatus(const QString& address, const QByteArray& runtimeStatus);
    // A DRM card whose device is the PCI device at `address`.
    void drmCard(const QString& card, const QString& address);

    // Descriptor `fd` of process `pid`: a link to `target` and, when given, its fdinfo.
    void descriptor(int pid, int fd, const QString& target, const QByteArray& fdinfo = {});
    void closeDescriptor(int pid, int fd);
    // The fdinfo of an i915 client busy `renderNs` on its render engine and `videoNs` on its video
    // engines (two of them).
    static QByteArray i915Fdinfo(const QString& address, quint64 clientId, quint64 renderNs, quint64 videoNs = 0);

private:
    QTemporaryDir m_dir;
};

}  // namespace kovra::test
