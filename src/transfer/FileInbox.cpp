/*
 * Takes in files that a phone offers in batches, and ties each one to the user's answer.
 * announce() checks a batch and raises the question, decide() turns an accepted batch into one
 * allowance per file, and add() takes chunks for an allowed id into a partial file in the inbox
 * folder, which complete() then moves to its destination. The maps keyed by transfer id, which is
 * the id of the offered file, are the state these steps share. Time comes in from the caller:
 * announce(), decide() and add() call expire() before they look at questions or allowances.
 * Finished and cancelled ids are remembered, so late chunks still get a fitting answer.
 */
#include "transfer/FileInbox.h"

#include "core/AppPaths.h"
#include "transfer/FileNames.h"
#include "transfer/InboxTexts.h"
#include "transfer/ReceivedFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <system_error>
#include <utility>

#include <sys/statvfs.h>

namespace kovra {

namespace {

using ReceivedFiles::Descriptor;
using namespace InboxTexts;

constexpr qsizetype mostFilesPerBatch = 50;

// A batch holds 1 to 50 files. An offer of zero bytes is allowed, a negative size is not.
bool isWellFormed(const QString& batch, const QList<LinkProtocol::Offer>& files)
{
    if (!FileNames::isUuidText(batch) || files.isEmpty() || files.size() > mostFilesPerBatch)
        return false;
    // The ids become the keys of m_allowed and the names of the partial files, so two offers with
    // one id would share both. Three offers with two distinct ids leave a set of 2, and 2 != 3
    // refuses the batch.
    QSet<QString> ids;
    for (const LinkProtocol::Offer& offer : files)
        ids.insert(offer.id);
    if (ids.size() != files.size())
        return false;
    for (const LinkProtocol::Offer& offer : files) {
        if (!FileNames::isUuidText(offer.id) || offer.size < 0)
            return false;
    }
    return true;
}

// Space the user may still fill on the folder's volume; nothing when it cannot be learned. The folder
// itself when it exists (it may be a link to another disk), else the folder it will be made in.
std::optional<double> availableBytes(const QString& folder)
{
    // The step up is one level only: when the parent is missing too, statvfs fails and the answer
    // is nothing.
    const QString probe = QFileInfo::exists(folder) ? folder : QFileInfo(folder).absolutePath();
    struct statvfs volume {};
    if (statvfs(QFile::encodeName(probe).constData(), &volume) != 0)
        return std::nullopt;
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize: 1000 blocks of 4096
    // bytes give 4,096,000.
    return static_cast<double>(volume.f_bavail) * static_cast<double>(volume.f_frsize);
}

// An unknown amount of space counts as enough, so a failing statvfs does not block a transfer; a
// full disk then shows up as a write error in append(). Only the inbox folder is measured, because
// the destination is not known before decide().
bool fitsOnVolume(const QList<LinkProtocol::Offer>& files, const QString& folder)
{
    // Summed as doubles so that sizes near the 64-bit limit cannot overflow.
    double wanted = 0;
    for (const LinkProtocol::Offer& offer : files)
        wanted += static_cast<double>(offer.size);
    const std::optional<double> available = availableBytes(folder);
    return !available || wanted <= *available;
}

}  // namespace

QString FileInbox::rawValue(Consent consent)
{
    switch (consent) {
    case Consent::waiting:
        return QStringLiteral("waiting");
    case Consent::accepted:
        return QStringLiteral("accepted");
    case Consent::declined:
        return QStringLiteral("declined");
    }
    // Reached only by a value outside the enumerators. Without a default label, compilers can warn
    // here when an enumerator is added.
    return {};
}

QString FileInbox::defaultFolder()
{
    return AppPaths::receivedFilesFolder();
}

FileInbox::FileInbox(QString folder, QString saveFolders)
    : m_folder(QDir::cleanPath(folder)), m_saveFolders(std::move(saveFolders))
{
}

// The exchanges leave the other inbox with empty maps. Its destructor runs discard() as well, and
// must find no transfer there, or it would delete partial files that now belong to this one.
FileInbox::FileInbox(FileInbox&& other) noexcept
    : m_folder(std::move(other.m_folder)),
      m_saveFolders(std::move(other.m_saveFolders)),
      m_batches(std::exchange(other.m_batches, {})),
      m_allowed(std::exchange(other.m_allowed, {})),
      m_requested(std::exchange(other.m_requested, {})),
      m_pending(std::exchange(other.m_pending, {})),
      m_cancelled(std::exchange(other.m_cancelled, {})),
      m_finished(std::exchange(other.m_finished, {})),
      m_streaming(std::exchange(other.m_streaming, {})),
      m_saving(std::exchange(other.m_saving, {}))
{
}

FileInbox& FileInbox::operator=(FileInbox&& other) noexcept
{
    // Without this test a self-assignment would discard the inbox's own transfers.
    if (this != &other) {
        // The inbox being replaced takes its half-received files with it.
        discard();
        // Replaced after discard(), which needs the old folder to find the old partial files.
        m_folder = std::move(other.m_folder);
        m_saveFolders = std::move(other.m_saveFolders);
        m_batches = std::exchange(other.m_batches, {});
        m_allowed = std::exchange(other.m_allowed, {});
        m_requested = std::exchange(other.m_requested, {});
        m_pending = std::exchange(other.m_pending, {});
        m_cancelled = std::exchange(other.m_cancelled, {});
        m_finished = std::exchange(other.m_finished, {});
        m_streaming = std::exchange(other.m_streaming, {});
        m_saving = std::exchange(other.m_saving, {});
    }
    return *this;
}

FileInbox::~FileInbox()
{
    discard();
}

// Stores nothing when it fails, so the same batch can be announced again later. A repeat of a
// known batch gets the current answer without a prompt, so the user is asked once, and the file
// list sent with the repeat is not looked at.
FileInbox::AnnounceResult FileInbox::announce(const QString& batch, const QList<LinkProtocol::Offer>& files,
                                              Time now)
{
    // Comes first so that a question whose time has run out neither answers "waiting" nor blocks a
    // new batch as still open.
    expire(now);
    // The phone repeats an announcement to learn the answer.
    if (const auto known = m_batches.constFind(batch); known != m_batches.cend())
        return Announcement{known->consent, std::nullopt};

    if (!isWellFormed(batch, files))
        return Failure{tooManyFiles};
    if (!fitsOnVolume(files, m_folder))
        return Failure{noFreeSpace};
    for (const Batch& other : std::as_const(m_batches)) {
        if (other.consent == Consent::waiting)
            return Failure{stillAsking};
    }

    // Names are cleaned before they are stored, so the prompt shows the same name that decide()
    // later puts into the allowance.
    QList<LinkProtocol::Offer> offers;
    offers.reserve(files.size());
    for (const LinkProtocol::Offer& offer : files)
        offers.append({offer.id, safeName(offer.name), offer.size});
    m_batches.insert(batch, {Consent::waiting, now});
    m_requested.insert(batch, offers);
    return Announcement{Consent::waiting, IncomingPrompt{batch, offers, std::nullopt}};
}

void FileInbox::expire(Time now)
{
    for (auto it = m_batches.begin(); it != m_batches.end(); ++it) {
        if (it->consent == Consent::waiting && now - it->asked >= questionLifetime) {
            // The batch stays in the map as declined: a phone that asks again learns the answer
            // instead of raising a second question.
            it->consent = Consent::declined;
            m_requested.remove(it.key());
        }
    }
    // Collected first and dropped afterwards, because drop() removes entries from m_allowed, which
    // this loop is walking.
    QStringList idle;
    for (auto it = m_allowed.cbegin(); it != m_allowed.cend(); ++it) {
        // A long copy to a slow disk is no sign of a phone gone quiet.
        if (now - it->touched > allowanceLifetime && !m_saving.contains(it.key()))
            idle.append(it.key());
    }
    for (const QString& transfer : std::as_const(idle))
        drop(transfer);
}

// The first answer counts. After expire() an overdue question is already declined, so a late "yes"
// returns early and allows nothing. A missing or empty destination means the inbox folder.
void FileInbox::decide(const QString& batch, bool accept, const std::optional<QString>& destination, Time now)
{
    expire(now);
    const auto it = m_batches.find(batch);
    if (it == m_batches.end() || it->consent != Consent::waiting)
        return;
    it->consent = accept ? Consent::accepted : Consent::declined;
    // Taken out of the map, not just read: the offers are kept only while the question is open.
    const QList<LinkProtocol::Offer> offers = m_requested.take(batch);
    if (!accept)
        return;
    const QString target = destination && !destination->isEmpty() ? QDir::cleanPath(*destination) : m_folder;
    for (const LinkProtocol::Offer& offer : offers)
        m_allowed.insert(offer.id, {offer.name, offer.size, target, now});
}

// Forgets the transfer without marking it cancelled, so a later chunk is answered with
// notAccepted. cancel() adds the mark that changes this answer to cancelledOnMac.
void FileInbox::drop(const QString& transfer)
{
    stopSaving(transfer);
    removePartialFile(transfer);
    m_allowed.remove(transfer);
    m_pending.remove(transfer);
    m_streaming.remove(transfer);
}

void FileInbox::cancel(const QString& transfer)
{
    drop(transfer);
    m_cancelled.insert(transfer);
}

// Checks run from the cheapest to the most specific: the shape of the chunk, cancelled or finished
// ids, the allowance, a writer already at work, and last the position in the file. Only the chunk
// that fills the file reaches complete().
FileInbox::AddResult FileInbox::add(const QString& transfer, qint64 offset, qint64 total, const QByteArray& data,
                                    Time now)
{
    const qint64 size = data.size();
    // Written as a subtraction because offset + size could overflow, while two non-negative
    // numbers can be subtracted without risk. With total 10 and offset 8, a chunk of 3 fails as 2
    // < 3; an offset beyond the total gives a negative rest and fails too.
    if (!FileNames::isUuidText(transfer) || total < 0 || offset < 0 || total - offset < size)
        return Failure{badChunk};
    if (m_cancelled.contains(transfer))
        return Failure{cancelledOnMac};
    // A late copy of a chunk of a file that is already saved.
    if (const auto finished = m_finished.constFind(transfer); finished != m_finished.cend() && *finished == total)
        return Added{};

    // Must run before the lookup: it may erase from m_allowed, and a transfer that was quiet for
    // too long must be refused, not revived by this chunk.
    expire(now);
    const auto allowance = m_allowed.find(transfer);
    if (allowance == m_allowed.end() || allowance->size != total)
        return Failure{notAccepted};
    // A bulk upload is writing this file right now. A refused chunk is no sign of life: it must not keep
    // the transfer from expiring.
    if (m_streaming.contains(transfer))
        return Failure{outOfOrder};
    // Every byte is in and being copied: the phone repeating the last chunk is counted once.
    if (m_saving.contains(transfer))
        return offset + size == total ? AddResult(Added{}) : AddResult(Failure{outOfOrder});
    allowance->touched = now;

    auto pending = m_pending.find(transfer);
    // The first chunk creates the partial file. A later offset without a record means the earlier
    // bytes are no longer accounted for, so the phone has to start over.
    if (pending == m_pending.end()) {
        if (offset != 0)
            return Failure{transferExpired};
        if (const int error = ReceivedFiles::makeFolder(m_folder))
            return fileError(error);
        Descriptor folder;
        if (ReceivedFiles::openFolder(m_folder, folder) != 0
            || ReceivedFiles::createEmpty(folder.get(), partialName(transfer)) != 0)
            return Failure{couldNotCreate};
        // Recorded once the empty file exists, so a failure above leaves no record and the first
        // chunk can simply be sent again.
        pending = m_pending.insert(transfer, {0, total});
    }
    if (pending->total != total)
        return Failure{sizeChanged};

    // The phone repeats the last chunk when a reply went missing: count it once. When every byte is in
    // already, the earlier attempt to save the file failed, so try that again.
    if (size > 0 && offset + size == pending->received)
        return pending->received == total ? complete(transfer) : Added{};
    // With 8 of 10 bytes received, a chunk of 4 at offset 4 ends at 8 and was counted above as a
    // repeat, 2 bytes at offset 8 continue the file, and 1 byte at offset 9 would leave a gap and
    // is refused.
    if (pending->received != offset)
        return Failure{outOfOrder};

    if (AddResult written = append(transfer, offset, data); !std::holds_alternative<Added>(written))
        return written;
    // Moves on only after the write succeeded, so after a failure the phone can send the same
    // offset again.
    pending->received = offset + size;
    // An empty file passes here with its first empty chunk, since 0 < 0 is false, and is completed
    // at once.
    if (pending->received < total)
        return Added{};
    return complete(transfer);
}

// Opens the folder and the file anew for each chunk, so no descriptor stays open between chunks
// and the size on disk is checked each time.
FileInbox::AddResult FileInbox::append(const QString& transfer, qint64 offset, const QByteArray& data)
{
    Descriptor folder;
    Descriptor file;
    qint64 onDisk = 0;
    if (const int error = ReceivedFiles::openFolder(m_folder, folder))
        return fileError(error);
    if (const int error = ReceivedFiles::openRegular(folder.get(), partialName(transfer), file, onDisk))
        return fileError(error);
    // Something else shortened the partial file: bytes counted as received are gone.
    if (onDisk < offset)
        return Failure{transferExpired};
    // Left over from a write whose roll-back failed; the chunk goes exactly at its offset.
    if (onDisk > offset) {
        // With 8 bytes counted but 11 on disk, the file is cut back to 8 before the chunk is
        // written at 8.
        if (const int error = ReceivedFiles::truncateTo(file.get(), offset))
            return fileError(error);
    }
    if (const int error = ReceivedFiles::writeAt(file.get(), offset, data))
        return fileError(error);
    return Added{};
}

// Expects the transfer in both m_allowed and m_pending. On an error both records and the partial
// file stay, which is what lets a repeated last chunk try the save again.
FileInbox::AddResult FileInbox::complete(const QString& transfer)
{
    // A copy, because the entry is removed below while its destination is still needed for the
    // result.
    const Allowance allowance = m_allowed.value(transfer);
    const qint64 total = m_pending.value(transfer).total;
    const QByteArray partial = partialName(transfer);

    if (const int error = ReceivedFiles::makeFolder(allowance.destination))
        return fileError(error);
    Descriptor folder;
    Descriptor destination;
    Descriptor file;
    qint64 onDisk = 0;
    if (const int error = ReceivedFiles::openFolder(m_folder, folder))
        return fileError(error);
    if (const int error = ReceivedFiles::openRegular(folder.get(), partial, file, onDisk))
        return fileError(error);
    if (onDisk < total)
        return Failure{transferExpired};
    // Surplus bytes are cut off, so the saved file has exactly the size that was announced.
    if (onDisk > total) {
        if (const int error = ReceivedFiles::truncateTo(file.get(), total))
            return fileError(error);
    }
    if (const int error = ReceivedFiles::openFolder(allowance.destination, destination))
        return fileError(error);

    // Marked through the open file before the move, so no name can be swapped in between.
    ReceivedFiles::markDownloaded(file.get(), transfer);
    const ReceivedFiles::Moved moved =
        ReceivedFiles::moveToFreeName(folder.get(), partial, destination.get(), allowance.name);
    // A rename cannot cross file systems. The contents are copied instead, through the file that
    // is already open, and the transfer's records are not removed here.
    if (moved.error == EXDEV)
        return startCopy(transfer, std::move(file), allowance, total);
    if (moved.error != 0)
        return fileError(moved.error);

    m_pending.remove(transfer);
    m_allowed.remove(transfer);
    // Remembering the size lets add() confirm a late copy of a chunk after the allowance is gone.
    m_finished.insert(transfer, total);
    // Uses the name the move reports, which can differ from the allowed one when that was taken.
    return Added{QDir(allowance.destination).filePath(moved.name)};
}

// Deletes the partial files of this inbox; files already moved to their destination are in neither
// map and stay. The ids are gathered from both maps into a set, so each file is removed once.
void FileInbox::discard()
{
    QSet<QString> transfers;
    for (auto it = m_allowed.cbegin(); it != m_allowed.cend(); ++it)
        transfers.insert(it.key());
    for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it)
        transfers.insert(it.key());
    for (const QString& transfer : std::as_const(transfers))
        removePartialFile(transfer);
    // A copy of the keys, so the loop does not depend on m_saving staying unchanged while copies
    // are stopped.
    const QStringList saving = m_saving.keys();
    for (const QString& transfer : saving)
        stopSaving(transfer);
    m_allowed.clear();
    m_pending.clear();
    m_streaming.clear();
}

void FileInbox::removePartialFile(const QString& transfer) const
{
    // Only UUID text may become a file name: anything else could reach another folder.
    if (!FileNames::isUuidText(transfer))
        return;
    Descriptor folder;
    // A folder that cannot be opened is passed over in silence, as there is nothing to report to
    // at this point.
    if (ReceivedFiles::openFolder(m_folder, folder) == 0)
        ReceivedFiles::removeEntry(folder.get(), partialName(transfer));
}

// Clears partial files that no transfer of this inbox holds, in its own folder and in the save
// folders. A folder listed twice is searched once.
int FileInbox::sweepAbandoned(const QDateTime& now) const
{
    QStringList folders{m_folder};
    for (const QString& folder : saveFolders()) {
        if (!folders.contains(folder))
            folders.append(folder);
    }
    int removed = 0;
    for (const QString& path : std::as_const(folders)) {
        const QDir folder(path);
        Descriptor opened;
        if (ReceivedFiles::openFolder(path, opened) != 0)
            continue;
        const QStringList names = folder.entryList({QStringLiteral(".*.part")},
                                                   QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
        for (const QString& name : names) {
            // sizeof ".part" is 6, as it counts the closing null, and that extra one makes up for
            // the leading dot: ".abc.part" has 9 characters, so 3 are taken from position 1,
            // "abc".
            const QString transfer = name.mid(1, name.size() - int(sizeof ".part"));
            if (!FileNames::isUuidText(transfer) || holds(transfer))
                continue;
            const QDateTime changed = QFileInfo(folder.filePath(name)).lastModified();
            // A file changed within the allowance's lifetime is kept, and so is one dated in the
            // future, whose age comes out negative.
            if (!changed.isValid() || changed.secsTo(now) <= allowanceLifetime.count())
                continue;
            ReceivedFiles::removeEntry(opened.get(), partialName(transfer));
            ++removed;
        }
    }
    return removed;
}

// Looks in four maps because a transfer is not in all of them at every stage: before its first
// chunk, for one, it has an allowance but no pending record.
bool FileInbox::holds(const QString& transfer) const
{
    return m_allowed.contains(transfer) || m_pending.contains(transfer) || m_streaming.contains(transfer)
        || m_saving.contains(transfer);
}

// Does not call expire(), so an overdue question still reads as waiting until announce(), decide()
// or add() runs.
std::optional<FileInbox::Consent> FileInbox::consent(const QString& batch) const
{
    const auto it = m_batches.constFind(batch);
    return it == m_batches.cend() ? std::nullopt : std::optional(it->consent);
}

// Has a value only while the question is open: decide() and expire() both take the offers away.
std::optional<QList<LinkProtocol::Offer>> FileInbox::requested(const QString& batch) const
{
    const auto it = m_requested.constFind(batch);
    return it == m_requested.cend() ? std::nullopt : std::optional(*it);
}

std::optional<FileInbox::Allowance> FileInbox::allowance(const QString& transfer) const
{
    const auto it = m_allowed.constFind(transfer);
    return it == m_allowed.cend() ? std::nullopt : std::optional(*it);
}

// Nothing before the first chunk and nothing again once the file has been moved, so an empty
// answer alone does not tell these two apart.
std::optional<FileInbox::Progress> FileInbox::progress(const QString& transfer) const
{
    const auto it = m_pending.constFind(transfer);
    return it == m_pending.cend() ? std::nullopt : std::optional(*it);
}

std::optional<qint64> FileInbox::finishedSize(const QString& transfer) const
{
    const auto it = m_finished.constFind(transfer);
    return it == m_finished.cend() ? std::nullopt : std::optional(*it);
}

QString FileInbox::partialPath(const QString& transfer) const
{
    if (!FileNames::isUuidText(transfer))
        return {};
    return QDir(m_folder).filePath(QString::fromUtf8(partialName(transfer)));
}

QString FileInbox::safeName(const QString& name)
{
    return FileNames::safeName(name);
}

// Tells which name is free at this moment without reserving it. complete() does not rely on it and
// settles the name during the move.
QString FileInbox::freeURL(const QString& name, const QString& folder)
{
    Descriptor opened;
    // A folder that does not exist yet holds no names at all.
    if (ReceivedFiles::openFolder(folder, opened) != 0)
        return QDir(folder).filePath(name);
    return QDir(folder).filePath(FileNames::freeName(opened.get(), name));
}

// Runs the real path from question to saved file in a temporary folder. The times are made up and
// passed in, so no step has to wait. Once a check fails, the && chain skips the later ones.
bool FileInbox::gateCheck()
{
    using namespace std::chrono_literals;
    const QString folder = QDir::temp().filePath(QStringLiteral("inbox-check-")
                                                 + QUuid::createUuid().toString(QUuid::WithoutBraces));
    const QString picked = QDir(folder).filePath(QStringLiteral("picked"));
    const auto newId = [] { return QUuid::createUuid().toString(QUuid::WithoutBraces); };
    const Time start{};
    bool ok = true;
    {
        // Lives in its own block so that its destructor cleans up while the folder still exists.
        FileInbox inbox(folder);
        // Announces a one-file batch; the file's id when it is asked about under its safe name.
        const auto ask = [&](Time at) -> std::pair<QString, QString> {
            const QString batch = newId();
            const QString file = newId();
            const AnnounceResult result = inbox.announce(batch, {{file, QStringLiteral("../a.txt"), 2}}, at);
            const auto* announced = std::get_if<Announcement>(&result);
            // The offered name tries to climb out of the folder; "../a.txt" must reach the prompt
            // as "_a.txt".
            ok = ok && announced && announced->prompt && announced->prompt->files.value(0).name == u"_a.txt";
            return {batch, file};
        };
        const auto receive = [&](const QString& file, Time at) {
            // Two bytes at offset 0 of a total of 2: a single chunk creates, fills and completes
            // the file.
            const AddResult result = inbox.add(file, 0, 2, QByteArrayLiteral("ok"), at);
            const auto* added = std::get_if<Added>(&result);
            return added && added->finishedFile ? *added->finishedFile : QString();
        };

        // Declined the way the question's time-out does it.
        const auto [timedOut, timedOutFile] = ask(start);
        inbox.decide(timedOut, false, std::nullopt, start + questionLifetime);
        ok = ok && inbox.consent(timedOut) == Consent::declined;

        // Answered a minute late: the batch has expired, the answer changes nothing.
        const auto [late, lateFile] = ask(start + 61s);
        // Exactly at the limit already counts as expired, since expire() compares with >=.
        inbox.decide(late, true, std::nullopt, start + 61s + questionLifetime);
        ok = ok && inbox.consent(late) == Consent::declined && !inbox.allowance(lateFile);
        ok = ok && std::holds_alternative<Failure>(inbox.add(lateFile, 0, 2, QByteArrayLiteral("no"), start + 122s));

        // Accepted in time, into the inbox's folder and into a chosen one.
        const auto [inFolder, inFolderFile] = ask(start + 130s);
        inbox.decide(inFolder, true, std::nullopt, start + 131s);
        ok = ok && receive(inFolderFile, start + 132s) == QDir(folder).filePath(QStringLiteral("_a.txt"));
        // Each question is asked after the one before it was settled; an open one would make
        // announce() fail.
        const auto [chosen, chosenFile] = ask(start + 140s);
        inbox.decide(chosen, true, picked, start + 141s);
        // The chosen folder does not exist yet, so this also covers its creation. It lies inside
        // the inbox's folder, and the name "_a.txt" is still free there although the file before
        // it has the same name.
        ok = ok && receive(chosenFile, start + 142s) == QDir(picked).filePath(QStringLiteral("_a.txt"));
    }
    QDir(folder).removeRecursively();
    return ok;
}

}  // namespace kovra
