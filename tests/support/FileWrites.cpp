/*
 * Counts writes to one file through a non-blocking inotify watch on its folder. The constructor
 * starts the watch, so the object must exist before the first write that is to be counted. count()
 * drains the queued events and adds them to a running total that later calls continue.
 */
#include "FileWrites.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>

namespace kovra::test {

FileWrites::FileWrites(const QString& filePath)
    : m_name(QFileInfo(filePath).fileName())
{
    // The folder is made first because inotify can only watch a path that exists.
    QDir().mkpath(QFileInfo(filePath).path());
    m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd >= 0)
        inotify_add_watch(m_fd, QFile::encodeName(QFileInfo(filePath).path()).constData(), IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO);
}

FileWrites::~FileWrites()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int FileWrites::count()
{
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        // An empty queue makes the non-blocking read fail, which ends the loop instead of waiting.
        const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
        if (length <= 0)
            break;
        for (ssize_t at = 0; at < length;) {
            inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            const char* name = buffer + at + sizeof(inotify_event);
            if (event.len > 0 && QString::fromLocal8Bit(name) == m_name) {
                // A file made and written under its own name reports both; that is one write.
                if (event.mask & IN_CLOSE_WRITE && m_createdOpen)
                    m_createdOpen = false;
                else
                    ++m_count;
                m_createdOpen = (event.mask & IN_CREATE) != 0;
            }
            at += ssize_t(sizeof(inotify_event) + event.len);
        }
    }
    return m_count;
}

}  // namespace kovra::test
