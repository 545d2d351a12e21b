/*
 * Keeps a list of files on offer, each with a snapshot of the device, inode, size and modification
 * time taken when it was added. A read by id first drops expired entries, then finds the id, then
 * opens the path afresh and compares the snapshot both before and after the open; no descriptor is
 * kept between calls. Removals go through removeWhere, which reports the ids once the list has
 * changed, so a pointer to an entry has to be taken after expiry has run.
 */
#include "transfer/FileOutbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace kovra {

namespace {

const QString notAFile = QStringLiteral("Only files can be sent, not folders. Zip it first.");
const QString notOffered = QStringLiteral("That file is no longer offered. Send it again from the Mac.");
const QString badPosition = QStringLiteral("Bad file position");
const QString fileChanged = QStringLiteral("The file changed on the Mac. Send it again.");

FileOutbox::FileError systemError(int code)
{
    // strerror_r: openChecked also runs on stream threads. This is the GNU form, returning the text.
    char buffer[256];
    // The returned pointer must be used, not the buffer: the GNU call may return a fixed string
    // and leave the buffer untouched.
    return {code, QString::fromLocal8Bit(::strerror_r(code, buffer, sizeof buffer))};
}

FileOutbox::FileIdentity identityOf(const struct stat& info)
{
    // These values fill FileIdentity by position, so their order must follow its fields. The inode
    // gives away a file replaced by a rename, and the nanoseconds an edit in place that keeps the
    // size and falls within the same second.
    return {info.st_dev, info.st_ino, static_cast<qint64>(info.st_size), static_cast<qint64>(info.st_mtim.tv_sec),
            static_cast<qint64>(info.st_mtim.tv_nsec)};
}

void closeQuietly(int fd)
{
    // A failed close of a file only read from loses nothing; retrying it on EINTR could close a reused
    // descriptor.
    ::close(fd);
}

}  // namespace

FileOutbox::Result<LinkProtocol::Offer> FileOutbox::add(const QString& path, Clock::time_point now)
{
    QString absolute = QFileInfo(path).absoluteFilePath();
    struct stat info {};
    if (::lstat(QFile::encodeName(absolute).constData(), &info) != 0)
        return systemError(errno);
    // A symbolic link offers the file it points to now, resolved once: every later check is of that file,
    // so a link pointed elsewhere afterwards cannot change what is sent.
    if (S_ISLNK(info.st_mode)) {
        const std::unique_ptr<char, decltype(&::free)> resolved(::realpath(QFile::encodeName(absolute).constData(), nullptr),
                                                                &::free);
        if (!resolved)
            return systemError(errno);
        absolute = QFile::decodeName(resolved.get());
        if (::lstat(resolved.get(), &info) != 0)
            return systemError(errno);
    }
    if (!S_ISREG(info.st_mode))
        return Failure{notAFile};

    // Runs only after every check has passed, so a refused add leaves the file's earlier offer in
    // place. onWithdraw for the old id fires here, before the new entry exists.
    removeWhere([&](const Entry& entry) { return entry.path == absolute; });
    // The size comes from the same stat as the identity stored below, so a file that passes
    // openChecked has exactly the offered size.
    const LinkProtocol::Offer offer{QUuid::createUuid().toString(QUuid::WithoutBraces), QFileInfo(absolute).fileName(),
                                    static_cast<qint64>(info.st_size)};
    m_offers.append(Entry{offer, absolute, identityOf(info), now});
    return offer;
}

QList<LinkProtocol::Offer> FileOutbox::list(Clock::time_point now)
{
    dropExpired(now);
    QList<LinkProtocol::Offer> offers;
    offers.reserve(m_offers.size());
    for (const Entry& entry : m_offers)
        offers.append(entry.offer);
    return offers;
}

FileOutbox::Result<QByteArray> FileOutbox::chunk(const QString& id, qint64 offset, qint64 limit,
                                                 Clock::time_point now)
{
    const std::variant<const Entry*, Failure> found = offered(id, now);
    if (const Failure* failure = std::get_if<Failure>(&found))
        return *failure;
    const Entry& entry = *std::get<const Entry*>(found);
    const qint64 size = entry.offer.size;
    if (offset < 0 || offset > size)
        return Failure{badPosition};

    const Result<int> opened = openChecked(entry.path, entry.identity);
    if (const Failure* failure = std::get_if<Failure>(&opened))
        return *failure;
    if (const FileError* error = std::get_if<FileError>(&opened))
        return *error;
    const int fd = std::get<int>(opened);

    // The caller's limit is a reply size; never allocate more than the largest reply for it.
    const qint64 wanted = std::min(size - offset, std::clamp(limit, qint64(0), bulkChunkLimit));
    // A negative limit counts as 0 and one above bulkChunkLimit as 4,200,000. For a file of
    // 1,000,000 bytes and a limit of 600,000, offset 0 gives 600,000 bytes, offset 600,000 gives
    // 400,000 and offset 1,000,000 gives none.
    QByteArray bytes(wanted, Qt::Uninitialized);
    qint64 got = 0;
    // pread may return fewer bytes than asked, so the loop goes on from what it has. Only a full
    // buffer is returned, since the rest of it would be uninitialized memory.
    while (got < wanted) {
        const ssize_t n = ::pread(fd, bytes.data() + got, static_cast<size_t>(wanted - got), offset + got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int code = errno;
            closeQuietly(fd);
            return systemError(code);
        }
        if (n == 0) {
            // Shorter than it was when it was checked a moment ago: it is being changed right now.
            closeQuietly(fd);
            return Failure{fileChanged};
        }
        got += n;
    }
    closeQuietly(fd);
    return bytes;
}

FileOutbox::Result<FileOutbox::Source> FileOutbox::source(const QString& id, Clock::time_point now)
{
    const std::variant<const Entry*, Failure> found = offered(id, now);
    if (const Failure* failure = std::get_if<Failure>(&found))
        return *failure;
    const Entry& entry = *std::get<const Entry*>(found);
    // The descriptor serves only as the check and is closed below. The identity goes out with the
    // path so that a later reader can make the same comparison when it opens the file.
    const Result<int> opened = openChecked(entry.path, entry.identity);
    if (const Failure* failure = std::get_if<Failure>(&opened))
        return *failure;
    if (const FileError* error = std::get_if<FileError>(&opened))
        return *error;
    closeQuietly(std::get<int>(opened));
    return Source{entry.path, entry.offer.size, entry.identity};
}

std::optional<LinkProtocol::Offer> FileOutbox::remove(const QString& id)
{
    std::optional<LinkProtocol::Offer> removed;
    removeWhere([&](const Entry& entry) {
        if (entry.offer.id != id)
            return false;
        if (!removed)
            removed = entry.offer;
        return true;
    });
    return removed;
}

std::optional<LinkProtocol::Offer> FileOutbox::done(const QString& id, Clock::time_point now)
{
    dropExpired(now);
    return remove(id);
}

const FileOutbox::Entry* FileOutbox::find(const QString& id) const
{
    for (const Entry& entry : m_offers) {
        if (entry.offer.id == id)
            return &entry;
    }
    return nullptr;
}

FileOutbox::Result<int> FileOutbox::openChecked(const QString& path, const FileIdentity& identity)
{
    const QByteArray encoded = QFile::encodeName(path);
    // Look before opening: opening a device can have side effects, and a pipe would wait for a writer.
    struct stat info {};
    if (::lstat(encoded.constData(), &info) != 0)
        return systemError(errno);
    if (!S_ISREG(info.st_mode) || identityOf(info) != identity)
        return Failure{fileChanged};

    int fd = -1;
    do {
        // O_NOFOLLOW refuses a link in the last path component, O_NONBLOCK keeps a pipe swapped in
        // after the look from waiting for a writer, O_NOCTTY keeps a terminal from becoming the
        // controlling one, and O_CLOEXEC keeps the descriptor out of programs started by exec.
        fd = ::open(encoded.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // ELOOP: the file was swapped for a symbolic link since the look above.
        return errno == ELOOP ? Result<int>(Failure{fileChanged}) : Result<int>(systemError(errno));
    }
    // Check what was opened, not the path: it may have been swapped between the look and the open.
    if (::fstat(fd, &info) != 0) {
        const int code = errno;
        closeQuietly(fd);
        return systemError(code);
    }
    if (!S_ISREG(info.st_mode) || identityOf(info) != identity) {
        closeQuietly(fd);
        return Failure{fileChanged};
    }
    // O_NONBLOCK was needed only for the open, so it is taken off before the descriptor is handed
    // over; failing to do so is not treated as an error.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

bool FileOutbox::selfCheck()
{
    const QString path = QDir::temp().filePath(QStringLiteral("outbox-check-")
                                               + QUuid::createUuid().toString(QUuid::WithoutBraces));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    const bool written = file.write("hello", 5) == 5;
    // Closing flushes the buffered bytes; without it add could record a size of 0 and the size
    // test below would fail.
    file.close();

    const Clock::time_point now = Clock::now();
    FileOutbox outbox;
    const Result<LinkProtocol::Offer> added = outbox.add(path, now);
    const QList<LinkProtocol::Offer> offers = outbox.list(now);
    bool ok = written && std::holds_alternative<LinkProtocol::Offer>(added) && offers.size() == 1
        && offers.front().size == 5 && offers.front().name == QFileInfo(path).fileName();
    if (ok) {
        const Result<QByteArray> bytes = outbox.chunk(offers.front().id, 0, chunkLimit, now);
        ok = std::holds_alternative<QByteArray>(bytes) && std::get<QByteArray>(bytes) == "hello";
    }
    QFile::remove(path);
    return ok;
}

void FileOutbox::dropExpired(Clock::time_point now)
{
    // The comparison is strict: an offer aged exactly 3600 seconds stays, one just past that goes.
    removeWhere([&](const Entry& entry) { return now - entry.added > offerLifetime; });
}

bool FileOutbox::isOffered(const QString& id, Clock::time_point now)
{
    dropExpired(now);
    return contains(id);
}

void FileOutbox::removeWhere(const std::function<bool(const Entry&)>& goes)
{
    // Ids are copied out because the entries are gone when the hook runs. A hook that changes the
    // outbox does not disturb the loop below, which walks this local list and not m_offers.
    QStringList gone;
    m_offers.removeIf([&](const Entry& entry) {
        if (!goes(entry))
            return false;
        gone.append(entry.offer.id);
        return true;
    });
    // Told after the list changed, so the hook sees the outbox without them.
    if (onWithdraw)
        for (const QString& id : std::as_const(gone))
            onWithdraw(id);
}

std::variant<const FileOutbox::Entry*, FileOutbox::Failure> FileOutbox::offered(const QString& id,
                                                                                Clock::time_point now)
{
    // Must come before find: a removal, or a change made by the hook, can invalidate a pointer
    // into the list.
    dropExpired(now);
    if (const Entry* entry = find(id))
        return entry;
    return Failure{notOffered};
}

}  // namespace kovra
