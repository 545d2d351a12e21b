#pragma once

#include "system/DrmClientUsage.h"

#include <QByteArray>
#include <QHash>
#include <QSet>

#include <sys/types.h>

namespace kovra {

// The DRM clients of one user's processes, read from /proc/<pid>/fdinfo. Which descriptors open a DRM
// device is remembered from scan to scan, so a scan reads the fdinfo of those alone and resolves only the
// links of descriptors it has not seen; the ones found to be something else are looked at again now
// and then, in case their number was closed and opened again on a card. Blocking file reads: for a
// worker thread.
class DrmClientScanner {
public:
    // `procFolder`: the folder that stands for /proc.
    explicit DrmClientScanner(QByteArray procFolder, uid_t user);

    DrmClients scan();

    // What the scans so far cost, for tests and the bench.
    qint64 linksResolved() const { return m_linksResolved; }
    qint64 fdinfosRead() const { return m_fdinfosRead; }

private:
    struct Process {
        QSet<int> drm;
        QSet<int> other;
    };
    void scanProcess(const QByteArray& pid, Process& process, DrmClients& clients);

    QByteArray m_proc;
    uid_t m_user;
    QHash<QByteArray, Process> m_processes;
    qint64 m_scans = 0;
    qint64 m_linksResolved = 0;
    qint64 m_fdinfosRead = 0;
};

}  // namespace kovra
