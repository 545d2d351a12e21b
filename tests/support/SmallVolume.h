#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <string>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace kovra::test {

// Gives this thread a private mount namespace, so what it mounts nobody outside the test sees (threads
// made afterwards share it). Empty on success, else why not; `why` says what the mount was for.
inline std::string enterPrivateMountNamespace(const char* why)
{
    if (geteuid() != 0)
        return std::string("needs root to mount ") + why;
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("no private mount namespace: ") + std::strerror(errno);
    return {};
}

// A small tmpfs of our own, mounted in a private mount namespace of this thread so nothing outside the
// test sees it; threads made afterwards see it too. Needs root (the test services run as root);
// elsewhere the test is skipped with missing().
class SmallVolume {
public:
    explicit SmallVolume(const QString& where, const char* size) : m_where(QFile::encodeName(where))
    {
        m_missing = enterPrivateMountNamespace("a small tmpfs");
        if (!m_missing.empty())
            return;
        const std::string options = std::string("size=") + size;
        if (mount("tmpfs", m_where.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
            m_missing = std::string("cannot mount tmpfs: ") + std::strerror(errno);
            return;
        }
        m_mounted = true;
    }
    ~SmallVolume()
    {
        if (m_mounted)
            umount2(m_where.constData(), MNT_DETACH);
    }
    SmallVolume(const SmallVolume&) = delete;
    SmallVolume& operator=(const SmallVolume&) = delete;

    const std::string& missing() const { return m_missing; }

private:
    QByteArray m_where;
    std::string m_missing;
    bool m_mounted = false;
};

}  // namespace kovra::test
