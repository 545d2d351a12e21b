// FileInbox: saves to a folder on another filesystem, whose copy runs off the main thread.
#include "transfer/FileInbox.h"

#include "transfer/InboxTexts.h"
#include "transfer/ReceivedFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <utility>

namespace kovra {

namespace {

using namespace InboxTexts;

// Enough for the folders one uses; a crash leaves a copy in one of the latest.
constexpr qsizetype mostSaveFolders = 8;
constexpr qint64 mostRecordBytes = 64 * 1024;

}  // namespace

FileInbox::AddResult FileInbox::startCopy(const QString& transfer, ReceivedFiles::Descriptor file,
                                          const Allowance& allowance, qint64 total)
{
    // Remembered before the copy exists, so a crash at any point leaves it where the next start looks.
    rememberSaveFolder(allowance.destination);
    auto job = std::make_shared<CopyJob>();
    if (const int error = ReceivedFiles::openFolder(allowance.destination, job->folder))
        return fileError(error);
    const QByteArray temporary = partialName(transfer);
    ReceivedFiles::removeEntry(job->folder.get(), temporary);
    if (const int error = ReceivedFiles::createNewFile(job->folder.get(), temporary, job->to))
        return fileError(error);
    ReceivedFiles::markDownloaded(job->to.get(), transfer);
    job->from = std::move(file);
    job->total = total;
    const quint64 ticket = nextTicket();
    m_saving.insert(transfer, {ticket, job, allowance.destination});
    return Saving{job, ticket};
}

FileInbox::AddResult FileInbox::finishSaving(const QString& transfer, quint64 ticket, int error)
{
    const auto it = m_saving.constFind(transfer);
    if (it == m_saving.cend() || it->ticket != ticket)
        return Failure{m_cancelled.contains(transfer) ? cancelledOnMac : notAccepted};
    const Save save = *it;
    m_saving.erase(it);
    const int folder = save.job->folder.get();
    const QByteArray temporary = partialName(transfer);
    if (error != 0) {
        ReceivedFiles::removeEntry(folder, temporary);
        return fileError(error);
    }
    const ReceivedFiles::Moved moved =
        ReceivedFiles::moveToFreeName(folder, temporary, folder, m_allowed.value(transfer).name);
    if (moved.error != 0) {
        ReceivedFiles::removeEntry(folder, temporary);
        return fileError(moved.error);
    }
    // The original goes only once the copy has its final name. Its name goes here; its blocks are freed
    // where the last descriptor closes, off this thread.
    removePartialFile(transfer);
    ReceivedFiles::closeElsewhere(std::move(save.job->from));
    m_finished.insert(transfer, m_pending.value(transfer).total);
    m_pending.remove(transfer);
    m_allowed.remove(transfer);
    m_streaming.remove(transfer);
    return Added{QDir(save.destination).filePath(moved.name)};
}

void FileInbox::stopSaving(const QString& transfer)
{
    const auto it = m_saving.constFind(transfer);
    if (it == m_saving.cend())
        return;
    // The worker may still be writing to the copy; with its name gone, nothing of it outlives the copy.
    it->job->stopped.store(true, std::memory_order_relaxed);
    ReceivedFiles::removeEntry(it->job->folder.get(), partialName(transfer));
    m_saving.erase(it);
}

QStringList FileInbox::saveFolders() const
{
    QFile record(m_saveFolders);
    if (m_saveFolders.isEmpty() || !record.open(QIODevice::ReadOnly))
        return {};
    // Anything but a short list of absolute paths is not ours; none of it is trusted.
    QStringList folders;
    const QList<QByteArray> lines = record.read(mostRecordBytes).split('\n');
    for (const QByteArray& line : lines) {
        const QString folder = QDir::cleanPath(QFile::decodeName(line));
        if (!line.isEmpty() && QDir::isAbsolutePath(folder) && !folders.contains(folder))
            folders.append(folder);
        if (folders.size() == mostSaveFolders)
            break;
    }
    return folders;
}

void FileInbox::rememberSaveFolder(const QString& folder) const
{
    // A name with a line break cannot be listed one a line; such a folder is simply not swept.
    if (m_saveFolders.isEmpty() || folder.contains(QLatin1Char('\n')))
        return;
    QStringList folders = saveFolders();
    if (folders.value(0) == folder)
        return;
    folders.removeAll(folder);
    folders.prepend(folder);
    QByteArray text;
    for (const QString& each : folders.first(std::min(folders.size(), mostSaveFolders)))
        text += QFile::encodeName(each) + '\n';
    // Written beside and renamed over, so a crash leaves the old list or the new one.
    QDir().mkpath(QFileInfo(m_saveFolders).absolutePath());
    const QString fresh = m_saveFolders + QStringLiteral(".new");
    QFile file(fresh);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size()) {
        file.remove();
        return;
    }
    file.close();
    if (std::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(m_saveFolders).constData()) != 0)
        QFile::remove(fresh);
}

}  // namespace kovra
