#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <utility>

// The file operations behind received files, on open folder descriptors so that nothing a name points at
// can be swapped underneath: entries are opened without following links, created only where nothing
// exists, and moved without ever replacing an existing file. Every operation returns 0 or the errno of the
// step that failed.
namespace kovra::ReceivedFiles {

// An owned descriptor, closed once by its last owner.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : m_fd(fd) {}
    Descriptor(Descriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor();

    int get() const { return m_fd; }

private:
    int m_fd = -1;
};

// Closes `file` on a pool thread. Closing the last reference to a big file whose name is gone frees its
// blocks, which takes long on some filesystems (ext4 mounted with discard: about 0.1 s a GiB).
void closeElsewhere(Descriptor file);

// The folder at `path` (links in the path itself are followed: Downloads may well be one).
int openFolder(const QString& path, Descriptor& folder);

// Makes `path` with any missing parents.
int makeFolder(const QString& path);

// Replaces whatever entry is called `name` with a new empty file. A planted link is removed, never
// followed; a folder of that name is left alone and fails the call.
int createEmpty(int folder, const QByteArray& name);

// Opens the existing regular file `name` for reading and writing without following a link, and tells its
// size. A fifo or a device answers with an error instead of blocking or being written to.
int openRegular(int folder, const QByteArray& name, Descriptor& file, qint64& size);

// Writes all of data at offset. When any of it fails the file is cut back to offset, so sending the same
// chunk again gives the same file.
int writeAt(int file, qint64 offset, const QByteArray& data);

// Cuts the file to size.
int truncateTo(int file, qint64 size);

// Marks a finished file as downloaded by KovraLink (user.xdg.origin.url, user.xdg.publisher). Filesystems
// without user attributes simply keep the file unmarked.
void markDownloaded(int file, const QString& transfer);

// Removes the entry `name` (a link itself, never its target); a missing entry is fine.
void removeEntry(int folder, const QByteArray& name);

// Moves `fromName` without replacing anything: 0, EEXIST when `toName` exists, or the rename's errno.
// Filesystems without the no-replace rename fall back to a hard link, which never replaces either.
int moveWithoutReplacing(int fromFolder, const QByteArray& fromName, int toFolder, const QByteArray& toName);

struct Moved {
    int error = 0;
    QString name;  // the name the file got in the target folder
};

// Moves fromFolder/fromName to the first free name for `name` in toFolder. A name that appears between
// the check and the move makes it take the next free one; EEXIST only after many names were raced away,
// EXDEV when toFolder is on another filesystem. A name the target refuses as FAT and exFAT do is tried once
// more as FileNames::fatName. `beforeMove` sees every name about to be tried (tests use
// it to race the move).
Moved moveToFreeName(int fromFolder, const QByteArray& fromName, int toFolder, const QString& name,
                     const std::function<void(const QString&)>& beforeMove = {});

// Creates the new file `name` for reading and writing; EEXIST when anything has that name.
int createNewFile(int folder, const QByteArray& name, Descriptor& file);

// Copies the first `size` bytes of `from` into the empty file `to` at the same offsets and syncs it;
// EIO when `from` is shorter. `keepGoing` is asked before each block with the bytes copied so far; false
// ends the copy with ECANCELED. Blocks for as long as the disks take: never on the main thread.
int copyContents(int from, int to, qint64 size, const std::function<bool(qint64 copied)>& keepGoing);

}  // namespace kovra::ReceivedFiles
