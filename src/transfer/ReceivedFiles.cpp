#include "transfer/ReceivedFiles.h"

#include "transfer/FileNames.h"

#include <QFile>
#include <QThreadPool>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <system_error>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace kovra::ReceivedFiles {

namespace {

// Never more than this many names raced away in a row before the move gives up with EEXIST.
constexpr int mostRacedNames = 64;
constexpr qint64 copyBlock = 1 << 20;
constexpr mode_t newFileMode = 0666;  // the umask decides; never an execute bit

int lastError(int fallback = EIO)
{
    return errno != 0 ? errno : fallback;
}

int writeAll(int file, const char* bytes, qint64 size, qint64 offset)
{
    while (size > 0) {
        const ssize_t written = pwrite(file, bytes, static_cast<size_t>(size), offset);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return lastError();
        }
        if (written == 0)
            return ENOSPC;
        bytes += written;
        size -= written;
        offset += written;
    }
    return 0;
}

// Tries free names until one is taken by this move; EEXIST only after many names were raced away.
Moved moveToFreeNameOf(int fromFolder, const QByteArray& fromName, int toFolder, const QString& name,
                       const std::function<void(const QString&)>& beforeMove)
{
    for (int attempt = 0; attempt < mostRacedNames; ++attempt) {
        const QString candidate = FileNames::freeName(toFolder, name);
        if (beforeMove)
            beforeMove(candidate);
        const int error = moveWithoutReplacing(fromFolder, fromName, toFolder, candidate.toUtf8());
        if (error == 0)
            return {0, candidate};
        if (error != EEXIST)
            return {error, {}};
    }
    return {EEXIST, {}};
}

// FAT and exFAT refuse some characters and trailing dots or spaces: the kernel's drivers answer EINVAL,
// exfat-fuse ENOENT. Either way the name is tried once more as those filesystems take it.
Moved moveWithinFolder(int fromFolder, const QByteArray& fromName, int toFolder, const QString& name,
                       const std::function<void(const QString&)>& beforeMove)
{
    Moved moved = moveToFreeNameOf(fromFolder, fromName, toFolder, name, beforeMove);
    if (moved.error != EINVAL && moved.error != ENOENT)
        return moved;
    const QString fat = FileNames::fatName(name);
    return fat == name ? moved : moveToFreeNameOf(fromFolder, fromName, toFolder, fat, beforeMove);
}

}  // namespace

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

Descriptor::~Descriptor()
{
    // A failed close cannot be acted on: the data went through pwrite already.
    if (m_fd >= 0)
        close(m_fd);
}

int openFolder(const QString& path, Descriptor& folder)
{
    const int fd = open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return lastError();
    folder = Descriptor(fd);
    return 0;
}

int makeFolder(const QString& path)
{
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(path).toStdString()), error);
    if (!error)
        return 0;
    return error.category() == std::generic_category() || error.category() == std::system_category() ? error.value()
                                                                                                       : EIO;
}

int createEmpty(int folder, const QByteArray& name)
{
    // unlinkat removes a link itself; a folder answers EISDIR and stays.
    if (unlinkat(folder, name.constData(), 0) != 0 && errno != ENOENT)
        return lastError();
    Descriptor file;
    return createNewFile(folder, name, file);
}

int openRegular(int folder, const QByteArray& name, Descriptor& file, qint64& size)
{
    // O_NONBLOCK: opening a planted fifo for writing must fail, not wait for a reader.
    const int fd = openat(folder, name.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return lastError();
    Descriptor opened(fd);
    struct stat status {};
    if (fstat(fd, &status) != 0)
        return lastError();
    if (!S_ISREG(status.st_mode))
        return S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
    size = status.st_size;
    file = std::move(opened);
    return 0;
}

int writeAt(int file, qint64 offset, const QByteArray& data)
{
    const int error = writeAll(file, data.constData(), data.size(), offset);
    if (error != 0) {
        // Whatever part of the chunk landed goes again, so a retry writes the very same bytes.
        while (ftruncate(file, offset) != 0 && errno == EINTR) {
        }
    }
    return error;
}

int truncateTo(int file, qint64 size)
{
    while (ftruncate(file, size) != 0) {
        if (errno != EINTR)
            return lastError();
    }
    return 0;
}

void markDownloaded(int file, const QString& transfer)
{
    const QByteArray origin = "kovralink:" + transfer.toUtf8();
    const QByteArray publisher = "KovraLink";
    fsetxattr(file, "user.xdg.origin.url", origin.constData(), static_cast<size_t>(origin.size()), 0);
    fsetxattr(file, "user.xdg.publisher", publisher.constData(), static_cast<size_t>(publisher.size()), 0);
}

void removeEntry(int folder, const QByteArray& name)
{
    unlinkat(folder, name.constData(), 0);
}

int moveWithoutReplacing(int fromFolder, const QByteArray& fromName, int toFolder, const QByteArray& toName)
{
    if (renameat2(fromFolder, fromName.constData(), toFolder, toName.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    const int renameError = errno;
    if (renameError != EINVAL && renameError != ENOSYS && renameError != EOPNOTSUPP)
        return renameError;
    // No no-replace rename on this filesystem: a new hard link fails on an existing name just the same.
    if (linkat(fromFolder, fromName.constData(), toFolder, toName.constData(), 0) == 0) {
        unlinkat(fromFolder, fromName.constData(), 0);
        return 0;
    }
    const int linkError = errno;
    if (linkError == EEXIST || linkError == EXDEV || linkError == ENOENT || linkError == ENOSPC)
        return linkError;
    // Neither (some FUSE and FAT mounts): check, then rename; the window between the two is the best
    // such a filesystem allows.
    struct stat entry {};
    if (fstatat(toFolder, toName.constData(), &entry, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    if (renameat(fromFolder, fromName.constData(), toFolder, toName.constData()) != 0)
        return lastError();
    return 0;
}

void closeElsewhere(Descriptor file)
{
    if (file.get() < 0)
        return;
    auto held = std::make_shared<Descriptor>(std::move(file));
    QThreadPool::globalInstance()->start([held] { *held = Descriptor(); });
}

Moved moveToFreeName(int fromFolder, const QByteArray& fromName, int toFolder, const QString& name,
                     const std::function<void(const QString&)>& beforeMove)
{
    return moveWithinFolder(fromFolder, fromName, toFolder, name, beforeMove);
}

int createNewFile(int folder, const QByteArray& name, Descriptor& file)
{
    const int fd = openat(folder, name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, newFileMode);
    if (fd < 0)
        return lastError();
    file = Descriptor(fd);
    return 0;
}

int copyContents(int from, int to, qint64 size, const std::function<bool(qint64 copied)>& keepGoing)
{
    const auto buffer = std::make_unique<char[]>(copyBlock);
    for (qint64 offset = 0; offset < size;) {
        if (!keepGoing(offset))
            return ECANCELED;
        const ssize_t got = pread(from, buffer.get(), std::min(copyBlock, size - offset), offset);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return lastError();
        }
        // Something else cut the file short.
        if (got == 0)
            return EIO;
        if (const int error = writeAll(to, buffer.get(), got, offset))
            return error;
        offset += got;
    }
    while (fsync(to) != 0) {
        if (errno != EINTR)
            return lastError();
    }
    return 0;
}

}  // namespace kovra::ReceivedFiles
