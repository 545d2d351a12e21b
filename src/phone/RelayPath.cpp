/*
 * Moves files both ways through a relay store: the phone's files come into the inbox once the user
 * agrees, and the outbox's offers go up for the phone to fetch. Inbound, a scan lists the relay
 * and reads the manifests, one complete batch is asked about, and the answer leads to a fetch, a
 * deletion or a postponement. Outbound, syncCloud() starts or withdraws uploads until they match
 * the outbox. An id sits in m_busy while its file is asked about or fetched, and in m_later once
 * it must not be offered again before reset(). Scans and fetches drop their results when the
 * generation has moved on.
 */
#include "phone/RelayPath.h"

#include "link/CloudUpload.h"
#include "link/RelayClient.h"
#include "transfer/FileNames.h"
#include "transfer/TransferRow.h"

#include <QFile>
#include <QUuid>

#include <utility>
#include <variant>

namespace kovra {

namespace {

const QString notFetched = QStringLiteral("Couldn't get a file through the relay: ");
const QString notUploaded = QStringLiteral("Not uploaded to the relay: ");
const QString tooBig = QStringLiteral(" is over 25 MB: the phone gets it only on the same network or Tailscale.");
const QString incomplete = QStringLiteral("File arrived incomplete");

QStringList idsOf(const QList<RelayPath::File>& files)
{
    QStringList ids;
    for (const RelayPath::File& file : files)
        ids << file.id;
    return ids;
}

}  // namespace

// State of one scan, shared by its callbacks. It holds its own CloudFiles, so requests under way
// do not depend on m_cloud, which reset() clears.
struct RelayPath::ScanJob {
    CloudFiles cloud;
    qint64 generation = 0;
    QStringList ids;
    QList<std::optional<File>> found;  // by listing position
    qsizetype next = 0;
    int reading = 0;
};

// State of one accepted batch, fetched one file and one chunk at a time. `chunk`, `received` and
// `placed` describe the current file only, and nextFile() clears them.
struct RelayPath::FetchJob {
    CloudFiles cloud;
    qint64 generation = 0;
    QList<File> files;
    qsizetype file = 0;
    qint64 chunk = 0;
    qint64 received = 0;
    bool placed = false;  // the inbox saved the file under its final name
};

RelayPath::RelayPath(Host host, QObject* parent)
    : QObject(parent)
    , m_host(std::move(host))
{
}

// RelayClient is a complete type here, as deleting one through m_relay requires.
RelayPath::~RelayPath() = default;

void RelayPath::setRelay(std::unique_ptr<RelayClient> relay)
{
    if (m_relay)
        m_relay->tearDown();
    m_relay = std::move(relay);
}

void RelayPath::reset()
{
    if (m_relay) {
        m_relay->tearDown();
        m_relay.reset();
    }
    // Runs while m_cloud is still set, because withdraw() neither cancels nor deletes anything
    // without it. keys() returns a copy, so withdraw() may erase from the map during the loop.
    for (const QString& offer : m_uploads.keys())
        withdraw(offer);
    m_cloud.reset();
    m_asked.clear();
    m_busy.clear();
    m_later.clear();
    m_tooBigTold.clear();
    // A scan still running ends at its generation check; a new one may start at once.
    m_scanning = false;
}

QString RelayPath::describe(const FileInbox::AddResult& refused)
{
    if (const auto* failure = std::get_if<FileInbox::Failure>(&refused))
        return failure->message;
    if (const auto* error = std::get_if<FileInbox::FileError>(&refused))
        return error->description;
    return {};
}

// fetchNext() stops by the manifest's chunk count, so a count that does not follow from the size
// would end a file too early or ask for chunks that do not exist. A size for which chunkCount()
// gives nothing is refused too.
bool RelayPath::isConsistent(const CloudFiles::Manifest& manifest)
{
    const std::optional<qint64> chunks = CloudFiles::chunkCount(manifest.size);
    return chunks && manifest.chunks == *chunks;
}

// Groups files by batch, a file without one forming a group under its own id, and picks the
// complete group whose first file has the lowest ts. With a count of 3 and two files listed, a
// group is passed over until a later scan finds the third. Of two complete groups with ts 50 and
// 40, the second wins; on a tie the one listed first stays.
std::optional<QList<RelayPath::File>> RelayPath::chooseBatch(const QList<File>& files)
{
    QStringList order;
    QHash<QString, QList<File>> groups;
    for (const File& file : files) {
        const QString key = file.manifest.batch.value_or(file.id);
        if (!groups.contains(key))
            order << key;
        groups[key].append(file);
    }
    std::optional<QList<File>> chosen;
    for (const QString& key : std::as_const(order)) {
        const QList<File>& group = groups[key];
        if (group.size() != group.first().manifest.count.value_or(1))
            continue;
        if (!chosen || group.first().manifest.ts < chosen->first().manifest.ts)
            chosen = group;
    }
    return chosen;
}

void RelayPath::scanCloud()
{
    if (!m_cloud)
        return;
    // Only one scan runs per generation. A request during it is remembered, and finishScan()
    // starts one more scan however many requests came.
    if (m_scanning) {
        m_scanAgain = true;
        return;
    }
    m_scanning = true;
    ++m_jobs;
    auto job = std::make_shared<ScanJob>(ScanJob{*m_cloud, generation(), {}, {}, 0, 0});
    job->cloud.list(CloudFiles::toMac, this, [this, job](CloudFiles::Result<QStringList> listed) {
        // A listing that failed is an empty one; ids that are no UUID are never asked for.
        if (auto* ids = std::get_if<QStringList>(&listed)) {
            for (const QString& id : std::as_const(*ids))
                if (FileNames::isUuidText(id) && !job->ids.contains(id))
                    job->ids << id;
        }
        job->found.resize(job->ids.size());
        readManifests(job);
    });
}

// Keeps up to manifestsAtOnce reads open, each answer coming back here to fill the free slot. With
// a limit of 2 and three ids, 0 and 1 start together and the first answer starts 2; the scan
// finishes once `next` is 3 and `reading` is 0. An empty listing finishes at once.
void RelayPath::readManifests(const std::shared_ptr<ScanJob>& job)
{
    while (job->reading < manifestsAtOnce && job->next < job->ids.size()) {
        // The slot is fixed when the read starts, so answers arriving in another order still leave
        // `found` in listing order, on which chooseBatch() settles ties.
        const qsizetype index = job->next++;
        ++job->reading;
        job->cloud.manifest(job->ids[index], CloudFiles::toMac, this,
                            [this, job, index](CloudFiles::Result<CloudFiles::Manifest> read) {
                                --job->reading;
                                // A missing, unreadable or inconsistent manifest leaves the file out.
                                if (auto* manifest = std::get_if<CloudFiles::Manifest>(&read); manifest && isConsistent(*manifest))
                                    job->found[index] = File{job->ids[index], std::move(*manifest)};
                                readManifests(job);
                            });
    }
    if (job->reading == 0 && job->next == job->ids.size())
        finishScan(*job);
}

void RelayPath::finishScan(const ScanJob& job)
{
    // Counted down before the generation check, so a stale scan leaves the count as well. It must
    // not touch m_scanning, which may already belong to a newer scan.
    --m_jobs;
    if (generation() != job.generation)
        return;
    m_scanning = false;
    QList<File> kept;
    // Filtered here and not at listing time, so ids that became busy or postponed while the
    // manifests were being read are left out too.
    for (const std::optional<File>& file : job.found)
        if (file && !m_busy.contains(file->id) && !m_later.contains(file->id))
            kept << *file;
    offerFromCloud(kept);
    if (m_scanAgain) {
        m_scanAgain = false;
        scanCloud();
    }
}

void RelayPath::offerFromCloud(const QList<File>& files)
{
    // A question on screen: a later scan offers these.
    if (m_host.isAsking())
        return;
    const std::optional<QList<File>> group = chooseBatch(files);
    if (!group)
        return;
    const QString batch = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QList<LinkProtocol::Offer> offers;
    for (const File& file : *group)
        offers.append({file.id, file.manifest.name, file.manifest.size});
    // The inbox makes the names safe and checks the limits, the free space and any waiting batch.
    const FileInbox::AnnounceResult announced = m_host.inbox.announce(batch, offers, FileInbox::Clock::now());
    const auto* announcement = std::get_if<FileInbox::Announcement>(&announced);
    if (!announcement || !announcement->prompt) {
        postpone(idsOf(*group));
        return;
    }
    // Recorded before the question is raised, so that an answer or a time-out finds the batch and
    // no scan offers its files a second time.
    m_asked.insert(batch, *group);
    for (const File& file : *group)
        m_busy.insert(file.id);
    m_host.question(batch, *announcement->prompt);
}

// Called for every file answer, so a batch that is not in m_asked did not come through the relay
// and is ignored. The files are copied first because erasing the entry invalidates the iterator.
void RelayPath::decided(const QString& batch, bool accept, bool wasCurrent)
{
    const auto asked = m_asked.find(batch);
    if (asked == m_asked.end())
        return;
    const QList<File> files = *asked;
    m_asked.erase(asked);
    // An answer to a question no longer on screen counts neither as yes nor as no here: the files
    // stay on the relay, postponed.
    if (!wasCurrent) {
        postpone(idsOf(files));
    } else if (accept) {
        fetchFromCloud(files);
    } else {
        for (const File& file : files) {
            m_busy.remove(file.id);
            // Put in m_later as well as deleted, so the scan below does not offer the file again
            // if the relay still lists it.
            m_later.insert(file.id);
            if (m_cloud)
                m_cloud->remove(file.id, CloudFiles::toMac);
        }
        scanCloud();
    }
}

void RelayPath::timedOut(const QString& batch)
{
    const auto asked = m_asked.find(batch);
    if (asked == m_asked.end())
        return;
    const QStringList ids = idsOf(*asked);
    m_asked.erase(asked);
    postpone(ids);
}

// Only reset() empties m_later, so a postponed file stays hidden from scans until then.
void RelayPath::postpone(const QStringList& ids)
{
    for (const QString& id : ids) {
        m_busy.remove(id);
        m_later.insert(id);
    }
}

void RelayPath::fetchFromCloud(const QList<File>& files)
{
    if (!m_cloud)
        return;
    ++m_jobs;
    fetchNext(std::make_shared<FetchJob>(FetchJob{*m_cloud, generation(), files}));
}

// The step every part of a fetch returns to: it asks for the next chunk, closes the current file,
// or ends the job and scans for the next batch.
void RelayPath::fetchNext(const std::shared_ptr<FetchJob>& job)
{
    if (job->file == job->files.size()) {
        --m_jobs;
        scanCloud();
        return;
    }
    const File& file = job->files[job->file];
    if (job->chunk >= file.manifest.chunks) {
        // Both conditions must hold: a 10-byte file whose chunks brought 8 bytes fails here, and
        // so does one with all its bytes that the inbox has not put under its final name.
        if (job->received != file.manifest.size || !job->placed)
            fileFailed(job, incomplete);
        else
            fileFetched(job);
        return;
    }
    job->cloud.chunk(job->chunk, file.id, CloudFiles::toMac, this,
                     [this, job](CloudFiles::Result<QByteArray> answer) { takeChunk(job, std::move(answer)); });
}

void RelayPath::takeChunk(const std::shared_ptr<FetchJob>& job, CloudFiles::Result<QByteArray> answer)
{
    // The link was applied meanwhile: the whole job ends here, without a notice or a scan.
    if (generation() != job->generation) {
        --m_jobs;
        return;
    }
    if (const auto* problem = std::get_if<CloudFiles::Problem>(&answer)) {
        fileFailed(job, CloudFiles::describe(*problem));
        return;
    }
    const File& file = job->files[job->file];
    const QByteArray& data = std::get<QByteArray>(answer);
    // The offset is the sum of the bytes already taken: after two chunks of 4 bytes, the third is
    // added at 8.
    const FileInbox::AddResult added =
        m_host.inbox.add(file.id, job->received, file.manifest.size, data, FileInbox::Clock::now());
    if (const auto* saving = std::get_if<FileInbox::Saving>(&added)) {
        // The next file waits for this one's copy to another disk.
        m_host.saves.run(file.id, *saving, file.manifest.name,
                         [self = QPointer(this), job, size = data.size()](const FileInbox::AddResult& copied) {
                             if (!self)
                                 return;
                             if (self->generation() != job->generation) {
                                 --self->m_jobs;
                                 return;
                             }
                             self->chunkSaved(job, copied, size, TransferRow::viaSaving);
                         });
        return;
    }
    chunkSaved(job, added, data.size(), TransferRow::viaChunks);
}

// Common end of a chunk, whether added directly or after a copy. Only an Added result advances the
// counters; anything else fails the whole file.
void RelayPath::chunkSaved(const std::shared_ptr<FetchJob>& job, const FileInbox::AddResult& added, qint64 size,
                           const QString& via)
{
    const File& file = job->files[job->file];
    const auto* done = std::get_if<FileInbox::Added>(&added);
    if (!done) {
        fileFailed(job, describe(added));
        return;
    }
    if (done->finishedFile) {
        job->placed = true;
        m_host.receivedFile(*done->finishedFile);
    }
    job->received += size;
    m_host.board.update(file.id, file.manifest.name, file.manifest.size, false, via, job->received);
    ++job->chunk;
    fetchNext(job);
}

void RelayPath::fileFetched(const std::shared_ptr<FetchJob>& job)
{
    const QString id = job->files[job->file].id;
    // Marked before the deletion is sent, and the answer's result is not looked at: even if the
    // deletion fails, a file already received is not offered again.
    m_later.insert(id);
    // Deleted only now that every byte arrived and the file is in place.
    job->cloud.call("DELETE", CloudFiles::blobPath(CloudFiles::toMac, id), std::nullopt, CloudFiles::smallAnswerLimit,
                    this, [this, job, id](CloudFiles::Result<QByteArray>) {
                        if (generation() != job->generation) {
                            --m_jobs;
                            return;
                        }
                        m_busy.remove(id);
                        nextFile(job);
                    });
}

// Fails one file only: its partial data leaves the inbox, the user is told, and the job goes on
// with the rest of the batch.
void RelayPath::fileFailed(const std::shared_ptr<FetchJob>& job, const QString& description)
{
    // The file stays on the relay, postponed: a later link can offer it again.
    const QString id = job->files[job->file].id;
    m_host.inbox.drop(id);
    postpone({id});
    m_host.notice(notFetched + description);
    nextFile(job);
}

void RelayPath::nextFile(const std::shared_ptr<FetchJob>& job)
{
    ++job->file;
    job->chunk = 0;
    job->received = 0;
    job->placed = false;
    fetchNext(job);
}

// Compares in both directions: offers without an upload are started, and uploads whose offer has
// left the outbox are withdrawn. Without a relay store it does nothing.
void RelayPath::syncCloud()
{
    if (!m_cloud)
        return;
    const QList<LinkProtocol::Offer> offers = m_host.outbox.list(FileOutbox::Clock::now());
    QSet<QString> offered;
    for (const LinkProtocol::Offer& offer : offers) {
        offered.insert(offer.id);
        // Uploading, uploaded or failed: an offer goes up at most once.
        if (m_uploads.contains(offer.id))
            continue;
        if (offer.size > uploadLimit) {
            // Oversized offers never enter m_uploads, so this set is what keeps each later sync
            // from repeating the notice. A file of exactly uploadLimit still goes up.
            if (!m_tooBigTold.contains(offer.id)) {
                m_tooBigTold.insert(offer.id);
                m_host.notice(offer.name + tooBig);
            }
            continue;
        }
        if (const FileOutbox::Entry* entry = m_host.outbox.find(offer.id))
            upload(*entry);
    }
    for (const QString& offer : m_uploads.keys())
        if (!offered.contains(offer))
            withdraw(offer);
}

void RelayPath::upload(const FileOutbox::Entry& entry)
{
    // Only the file that was offered goes up: never a link, never a file put in its place since.
    const FileOutbox::Result<int> opened = FileOutbox::openChecked(entry.path, entry.identity);
    CloudUpload* job = nullptr;
    if (const int* descriptor = std::get_if<int>(&opened)) {
        auto* file = new QFile;
        // The QFile takes over the descriptor and closes it, so the bytes read come from the very
        // file that openChecked() opened, not from a second lookup of the path.
        file->open(*descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
        job = m_cloud->upload(file, entry.offer.name, entry.offer.id, entry.offer.size, CloudFiles::toPhone, this);
    } else {
        const QString description = std::holds_alternative<FileOutbox::Failure>(opened)
            ? std::get<FileOutbox::Failure>(opened).message
            : std::get<FileOutbox::FileError>(opened).description;
        // A file that could not be opened still gets a job, one that carries the error: it is
        // reported through the same finished handler, and its entry in m_uploads prevents another
        // try at the next sync.
        job = new CloudUpload(*m_cloud, nullptr, entry.offer.name, entry.offer.id, entry.offer.size, CloudFiles::toPhone,
                              CloudFiles::Error{CloudFiles::Error::Kind::file, description}, this);
    }
    m_uploads.insert(entry.offer.id, job);
    connect(job, &CloudUpload::finished, this, [this, job] {
        if (!job->isCancelled() && job->problem())
            m_host.notice(notUploaded + CloudFiles::describe(*job->problem()));
    });
}

void RelayPath::withdraw(const QString& offer)
{
    const auto found = m_uploads.find(offer);
    if (found == m_uploads.end())
        return;
    const QPointer<CloudUpload> job = *found;
    m_uploads.erase(found);
    if (!m_cloud || !job)
        return;
    job->cancel();
    // Once the upload has stopped, nothing more of it can arrive: then its copy goes.
    const CloudFiles cloud = *m_cloud;
    // Holds its own CloudFiles, because reset() clears m_cloud right after withdrawing and the
    // deletion may have to wait for the upload to stop.
    const auto removeCopy = [cloud, offer, job] {
        cloud.remove(offer, CloudFiles::toPhone);
        if (job)
            job->deleteLater();
    };
    if (job->isFinished())
        removeCopy();
    else
        connect(job, &CloudUpload::finished, job, removeCopy);
}

}  // namespace kovra
