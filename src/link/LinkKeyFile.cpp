#include "link/LinkKeyFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>

#include <array>
#include <cerrno>

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kovra::LinkKeyFile {

namespace {

Q_LOGGING_CATEGORY(lcKeyFile, "KovraMonitor.link", QtWarningMsg)

class OpenFile {
public:
    explicit OpenFile(int fd) : fd_(fd) { }
    ~OpenFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

Read unreadable(int error)
{
    Read result;
    result.outcome = Read::Outcome::unreadable;
    result.error = error;
    return result;
}

}  // namespace

Read read(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    int fd = -1;
    do {
        fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // No file, a link in its place, or a folder on the way that is a file: no key to keep.
        if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR)
            return Read{};
        return unreadable(errno);
    }
    const OpenFile file(fd);
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return unreadable(errno);
    if (!S_ISREG(status.st_mode))
        return Read{};
    if (status.st_size != Seal::keySize)
        return Read{Read::Outcome::wrongSize, {}, 0};

    // One byte of room beyond the key shows a file that grew since fstat.
    std::array<char, Seal::keySize + 1> buffer{};
    qsizetype filled = 0;
    while (filled < qsizetype(buffer.size())) {
        const ssize_t count = ::read(fd, buffer.data() + filled, buffer.size() - size_t(filled));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            OPENSSL_cleanse(buffer.data(), buffer.size());
            return unreadable(errno);
        }
        if (count == 0)
            break;
        filled += count;
    }
    Read result;
    if (filled != Seal::keySize) {
        result.outcome = Read::Outcome::wrongSize;
    } else if (std::optional<Seal::SymmetricKey> key = Seal::SymmetricKey::fromBytes(
                   QByteArrayView(buffer.data(), Seal::keySize))) {
        result.outcome = Read::Outcome::key;
        result.key = *key;
    } else {
        result.outcome = Read::Outcome::wrongSize;
    }
    OPENSSL_cleanse(buffer.data(), buffer.size());
    return result;
}

bool write(const QString& path, const Seal::SymmetricKey& key)
{
    // The folder may exist already or be impossible to make; the save below tells which.
    QDir().mkpath(QFileInfo(path).absolutePath());

    // QSaveFile writes through a link to its target: take a planted link away first, never its target.
    const QByteArray name = QFile::encodeName(path);
    struct stat status {};
    if (::lstat(name.constData(), &status) == 0 && S_ISLNK(status.st_mode) && ::unlink(name.constData()) != 0) {
        qCWarning(lcKeyFile) << "cannot remove the link in place of the key file:" << qt_error_string(errno);
        return false;
    }

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Owner-only before the new file gets its name, so the key is never readable by others.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        file.cancelWriting();
        return false;
    }
    if (file.write(key.bytes().data(), key.bytes().size()) != Seal::keySize) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

std::variant<Seal::SymmetricKey, Failure> loadOrCreate(
    const QString& path, const std::function<Read(const QString&)>& reader)
{
    const Read current = reader(path);
    switch (current.outcome) {
    case Read::Outcome::key:
        return current.key;
    case Read::Outcome::unreadable:
        // Replacing it now would unpair every phone over what may be a passing fault.
        qCWarning(lcKeyFile) << "the key file could not be read:" << qt_error_string(current.error);
        return Failure::couldNotRead;
    case Read::Outcome::absent:
    case Read::Outcome::wrongSize:
        break;
    }
    const std::optional<Seal::SymmetricKey> fresh = Seal::SymmetricKey::random();
    if (!fresh || !write(path, *fresh))
        return Failure::couldNotSave;
    return *fresh;
}

}  // namespace kovra::LinkKeyFile
