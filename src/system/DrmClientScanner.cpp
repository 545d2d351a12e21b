#include "system/DrmClientScanner.h"

#include "system/SysfsFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace kovra {

namespace {

// Descriptors found not to be a card are resolved again at every this many looks of their process.
constexpr qint64 kRecheckOthersEvery = 3;

bool isNumber(const char* name)
{
    if (!*name)
        return false;
    for (const char* c = name; *c; ++c)
        if (*c < '0' || *c > '9')
            return false;
    return true;
}

QList<QByteArray> numberedEntries(const QByteArray& folder)
{
    QList<QByteArray> names;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.constData()), ::closedir);
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir.get()))
        if (isNumber(entry->d_name))
            names << QByteArray(entry->d_name);
    return names;
}

bool opensACard(const QByteArray& link)
{
    char target[256];
    const ssize_t length = ::readlink(link.constData(), target, sizeof target - 1);
    if (length <= 0)
        return false;
    return QByteArrayView(target, length).startsWith("/dev/dri/");
}

// Reads a regular file without blocking on anything else, up to the small-file bound.
std::optional<QByteArray> readFdinfo(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    QByteArray bytes;
    const bool isFile = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (isFile) {
        char buffer[4096];
        while (bytes.size() < sysfs::kSmallFileLimit) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            bytes.append(buffer, n);
        }
    }
    ::close(fd);
    return isFile ? std::optional<QByteArray>(bytes) : std::nullopt;
}

}  // namespace

DrmClientScanner::DrmClientScanner(QByteArray procFolder, uid_t user)
    : m_proc(std::move(procFolder)), m_user(user)
{
}

DrmClients DrmClientScanner::scan()
{
    DrmClients clients;
    const qint64 scan = m_scans++;
    QHash<QByteArray, Process> seen;
    for (const QByteArray& pid : numberedEntries(m_proc)) {
        auto known = m_processes.find(pid);
        Process process;
        if (known != m_processes.end()) {
            process = std::move(*known);
            if (process.isOwn && scan >= process.nextLook) {
                look(pid, process);
                process.nextLook = scan + kLookEvery;
            }
        } else {
            struct stat info {};
            process.isOwn = ::stat((m_proc + '/' + pid).constData(), &info) == 0 && info.st_uid == m_user;
            // A new process is looked at now, then in its turn, so that no later scan lists them all.
            if (process.isOwn)
                look(pid, process);
            process.nextLook = scan + 1 + qint64(qHash(pid) % kLookEvery);
        }
        if (process.isOwn)
            readClients(pid, process, clients);
        seen.insert(pid, std::move(process));
    }
    // Processes that ended take their descriptors with them.
    m_processes = std::move(seen);
    return clients;
}

void DrmClientScanner::look(const QByteArray& pid, Process& process)
{
    ++m_listsRead;
    // Now and then every descriptor is resolved again, in case a number was closed and opened on a card.
    if (++process.looks % kRecheckOthersEvery == 0)
        process.other.clear();
    const QByteArray folder = m_proc + '/' + pid;
    QSet<int> drm;
    QSet<int> other;
    for (const QByteArray& name : numberedEntries(folder + "/fd")) {
        const int fd = name.toInt();
        if (process.drm.contains(fd)) {
            drm.insert(fd);
        } else if (process.other.contains(fd)) {
            other.insert(fd);
        } else {
            ++m_linksResolved;
            (opensACard(folder + "/fd/" + name) ? drm : other).insert(fd);
        }
    }
    process.drm = std::move(drm);
    process.other = std::move(other);
}

void DrmClientScanner::readClients(const QByteArray& pid, Process& process, DrmClients& clients)
{
    const QByteArray folder = m_proc + '/' + pid + "/fdinfo/";
    for (auto it = process.drm.begin(); it != process.drm.end();) {
        ++m_fdinfosRead;
        const std::optional<QByteArray> text = readFdinfo(folder + QByteArray::number(*it));
        const std::optional<DrmClient> client = text ? parseDrmFdinfo(*text) : std::nullopt;
        if (client) {
            clients.insert({client->card, client->id}, *client);
            ++it;
            continue;
        }
        // Closed, opened again on something else, or a card whose driver keeps no statistics: the next
        // look resolves it again if it is still there.
        it = process.drm.erase(it);
    }
}

}  // namespace kovra
