#include "system/DrmClientScanner.h"

#include "system/SysfsFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace kovra {

namespace {

// Descriptors found not to be a card are resolved again after this many scans.
constexpr qint64 kRecheckOthersEvery = 30;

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
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        char buffer[4096];
        while (bytes.size() < sysfs::kSmallFileLimit) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            bytes.append(buffer, n);
        }
    }
    ::close(fd);
    return bytes;
}

}  // namespace

DrmClientScanner::DrmClientScanner(QByteArray procFolder, uid_t user)
    : m_proc(std::move(procFolder)), m_user(user)
{
}

DrmClients DrmClientScanner::scan()
{
    DrmClients clients;
    const bool recheckOthers = ++m_scans % kRecheckOthersEvery == 0;
    QHash<QByteArray, Process> seen;
    for (const QByteArray& pid : numberedEntries(m_proc)) {
        struct stat info {};
        if (::stat((m_proc + '/' + pid).constData(), &info) != 0 || info.st_uid != m_user)
            continue;
        Process process = m_processes.take(pid);
        if (recheckOthers)
            process.other.clear();
        scanProcess(pid, process, clients);
        seen.insert(pid, std::move(process));
    }
    // Processes that ended take their descriptors with them.
    m_processes = std::move(seen);
    return clients;
}

void DrmClientScanner::scanProcess(const QByteArray& pid, Process& process, DrmClients& clients)
{
    const QByteArray folder = m_proc + '/' + pid;
    Process now;
    for (const QByteArray& name : numberedEntries(folder + "/fd")) {
        const int fd = name.toInt();
        if (process.other.contains(fd)) {
            now.other.insert(fd);
            continue;
        }
        if (!process.drm.contains(fd)) {
            ++m_linksResolved;
            if (!opensACard(folder + "/fd/" + name)) {
                now.other.insert(fd);
                continue;
            }
        }
        ++m_fdinfosRead;
        const std::optional<QByteArray> text = readFdinfo(folder + "/fdinfo/" + name);
        const std::optional<DrmClient> client = text ? parseDrmFdinfo(*text) : std::nullopt;
        // A card whose driver keeps no statistics, or a number closed and opened again on something
        // else: looked at again with the others.
        if (!client) {
            now.other.insert(fd);
            continue;
        }
        now.drm.insert(fd);
        clients.insert({client->card, client->id}, *client);
    }
    process = std::move(now);
}

}  // namespace kovra
