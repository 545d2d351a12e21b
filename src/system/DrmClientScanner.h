#pragma once

#include "system/DrmClientUsage.h"

#include <QByteArray>
#include <QHash>
#include <QSet>

#include <sys/types.h>

namespace kovra {

// The DRM clients of one user's processes, read from /proc/<pid>/fdinfo. What a scan learns is kept for
// the next: whose each process is, and which of its descriptors open a card. A scan reads the fdinfo of
// the known card descriptors only; each process's descriptor list is looked through again every few
// scans, in turn, for cards opened since, resolving only the links of descriptors not seen before.
// Blocking file reads: for a worker thread.
class DrmClientScanner {
public:
    // How many scans apart a process's descriptors are listed again.
    static constexpr qint64 kLookEvery = 10;

    // `procFolder`: the folder that stands for /proc.
    explicit DrmClientScanner(QByteArray procFolder, uid_t user);

    DrmClients scan();

    // What the scans so far cost, for tests and the bench.
    qint64 linksResolved() const { return m_linksResolved; }
    qint64 fdinfosRead() const { return m_fdinfosRead; }
    qint64 listsRead() const { return m_listsRead; }

private:
    struct Process {
        bool isOwn = false;
        qint64 nextLook = 0;  // the scan that lists its descriptors again
        qint64 looks = 0;
        QSet<int> drm;
        QSet<int> other;
    };
    void look(const QByteArray& pid, Process& process);
    void readClients(const QByteArray& pid, Process& process, DrmClients& clients);

    QByteArray m_proc;
    uid_t m_user;
    QHash<QByteArray, Process> m_processes;
    qint64 m_scans = 0;
    qint64 m_linksResolved = 0;
    qint64 m_fdinfosRead = 0;
    qint64 m_listsRead = 0;
};

}  // namespace kovra
