#pragma once

#include "link/IncomingPrompt.h"
#include "link/LinkProtocol.h"
#include "transfer/ReceivedFiles.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <variant>

namespace kovra {

// The consent gate for files the phone sends: a batch is announced, the user accepts or declines it in the
// notch, and only the files of an accepted batch may be written. Each accepted file is assembled from its
// chunks in the hidden partial file "." + transfer id + ".part" in `folder()`, then moved to a free, safe
// name in its destination and marked as downloaded.
//
// A value owned and changed by the phone-link coordinator on the main thread. It never reads the clock:
// every operation that depends on time takes `now` (a monotonic time point). It owns the partial files of
// its transfers: replacing or destroying an inbox removes them, so it can be moved but not copied.
class FileInbox {
public:
    using Clock = std::chrono::steady_clock;
    using Time = Clock::time_point;

    static constexpr std::chrono::seconds questionLifetime{60};
    static constexpr std::chrono::seconds allowanceLifetime{600};

    enum class Consent { waiting, accepted, declined };
    // "waiting", "accepted" or "declined": what the phone is told about its batch.
    static QString rawValue(Consent consent);

    // A refusal with the text the phone shows.
    struct Failure {
        QString message;
    };
    // A file operation the system refused; the phone is told "Mac file error: " + description.
    struct FileError {
        int code = 0;  // errno
        QString description;
    };

    struct Batch {
        Consent consent = Consent::waiting;
        Time asked;
    };
    struct Allowance {
        QString name;  // already safe
        qint64 size = 0;
        QString destination;
        Time touched;
    };
    struct Progress {
        qint64 received = 0;
        qint64 total = 0;
    };

    struct Announcement {
        Consent consent = Consent::waiting;
        std::optional<IncomingPrompt> prompt;  // only for a batch seen for the first time
    };
    struct Added {
        std::optional<QString> finishedFile;  // the saved file's path when this chunk completed it
    };
    // Every byte is in, but the destination is on another filesystem: the file must be copied there,
    // which takes as long as the disks do. The caller runs `job` off the main thread (SaveJobs) and then
    // calls finishSaving; until then the transfer is the inbox's, and dropping it stops the copy.
    struct CopyJob {
        ReceivedFiles::Descriptor from;   // the partial file
        ReceivedFiles::Descriptor to;     // the new, empty copy: "." + transfer id + ".part" beside the file
        ReceivedFiles::Descriptor folder; // the destination; its names are only touched on the main thread
        qint64 total = 0;
        std::atomic<bool> stopped{false};  // the transfer went: the copy stops at its next block
    };
    struct Saving {
        std::shared_ptr<CopyJob> job;
        quint64 ticket = 0;
    };
    using AnnounceResult = std::variant<Announcement, Failure>;
    using AddResult = std::variant<Added, Saving, Failure, FileError>;

    // The user's Downloads folder followed by KovraLink.
    static QString defaultFolder();

    // `saveFolders` is the file that remembers the folders files were last copied to, so that a copy
    // left by a crash is found there; empty: none is kept.
    explicit FileInbox(QString folder = defaultFolder(), QString saveFolders = {});
    FileInbox(FileInbox&& other) noexcept;
    FileInbox& operator=(FileInbox&& other) noexcept;
    FileInbox(const FileInbox&) = delete;
    FileInbox& operator=(const FileInbox&) = delete;
    ~FileInbox();

    const QString& folder() const { return m_folder; }

    // The phone announces a batch of files. A batch seen before only reports its consent; a new one must
    // hold 1 to 50 files with UUID ids and sizes of 0 or more that fit on the folder's volume, and waits
    // for the user unless another batch is still waiting.
    AnnounceResult announce(const QString& batch, const QList<LinkProtocol::Offer>& files, Time now);

    // Declines batches left unanswered for 60 s; withdraws allowances idle for more than 600 s together
    // with their partial files.
    void expire(Time now);

    // The user's answer. Only a batch still waiting changes; accepting allows its files into
    // `destination`, or into `folder()` when there is none. The question's own time-out is
    // decide(batch, false, {}, now).
    void decide(const QString& batch, bool accept, const std::optional<QString>& destination, Time now);

    // Forgets a transfer and deletes its partial file.
    void drop(const QString& transfer);

    // The user cancelled an incoming file on the Mac: drop it, and refuse its later chunks.
    void cancel(const QString& transfer);

    // One chunk of an accepted file, at `offset` of a file of `total` bytes. Chunks must come in order;
    // the phone's repeat of the last chunk is ignored. The chunk that completes the file moves it to its
    // final name and gives back that path, or Saving when it must be copied to another filesystem.
    AddResult add(const QString& transfer, qint64 offset, qint64 total, const QByteArray& data, Time now);

    // A bulk upload of an accepted file: the stream writes the partial file itself, off the main thread,
    // through the descriptor it is given here, and reports back on the main thread. Chunks of the same
    // transfer from requests are refused while it runs.
    struct StreamTarget {
        ReceivedFiles::Descriptor file;  // the partial file, new and empty, open for writing
        quint64 ticket = 0;              // names this upload in the calls below
    };
    using StreamStart = std::variant<StreamTarget, Failure, FileError>;
    // The checks of a first chunk at offset 0, then a fresh partial file. An upload always starts at 0:
    // while bytes from chunk requests are pending, it is refused as out of order. It replaces an earlier
    // upload of the transfer (whose ticket then stops working): the caller refuses a second upload while
    // the first one still runs.
    StreamStart beginStream(const QString& transfer, qint64 total, Time now);
    // The upload has `received` bytes in the partial file; false when it is no longer this inbox's
    // upload (dropped, cancelled, expired, or the inbox was replaced).
    bool streamed(const QString& transfer, quint64 ticket, qint64 received, Time now);
    // Every byte is in: saves the file like the last chunk does (Saving keeps the upload running).
    AddResult finishStream(const QString& transfer, quint64 ticket, Time now);
    // The upload failed: drops the transfer, if it is still this upload's.
    void abortStream(const QString& transfer, quint64 ticket);
    // The upload never started (its request's reply was not written): the transfer is no longer marked
    // as streaming and its empty partial file goes, but it stays accepted for another attempt.
    void abandonStream(const QString& transfer, quint64 ticket);
    bool isStreaming(const QString& transfer) const { return m_streaming.contains(transfer); }

    // The copy of a Saving ended with `error` (0: every byte is in the copy, synced). The copy gets its
    // free name and the partial file goes, as a save does; a failed copy is deleted and the transfer
    // keeps its bytes for another try. Failure when the transfer went meanwhile.
    AddResult finishSaving(const QString& transfer, quint64 ticket, int error);
    bool isSaving(const QString& transfer) const { return m_saving.contains(transfer); }

    // Deletes every partial file and copy in progress and forgets the allowances and progress (answers
    // are kept).
    void discard();

    // Deletes the partial files in `folder()` and in the folders files were last copied to that no
    // transfer of this inbox holds and that have not changed for longer than an allowance lives (left
    // by a program that ended mid-transfer); `now` is the wall-clock time. Returns how many went.
    int sweepAbandoned(const QDateTime& now) const;
    // The folders files were last copied to, newest first.
    QStringList saveFolders() const;

    std::optional<Consent> consent(const QString& batch) const;
    std::optional<QList<LinkProtocol::Offer>> requested(const QString& batch) const;
    std::optional<Allowance> allowance(const QString& transfer) const;
    std::optional<Progress> progress(const QString& transfer) const;
    std::optional<qint64> finishedSize(const QString& transfer) const;
    bool isCancelled(const QString& transfer) const { return m_cancelled.contains(transfer); }
    // Where the transfer's partial file lives; empty for an id that is not UUID text.
    QString partialPath(const QString& transfer) const;

    // A file name from the phone made safe to save under (see FileNames::safeName).
    static QString safeName(const QString& name);
    // The path of a name in `folder` that names nothing yet: name, then "base 2.ext", "base 3.ext", …
    static QString freeURL(const QString& name, const QString& folder);

    // Start-up self check on a throw-away inbox in the temporary folder; true when all went as expected.
    static bool gateCheck();

private:
    AddResult append(const QString& transfer, qint64 offset, const QByteArray& data);
    AddResult complete(const QString& transfer);
    AddResult startCopy(const QString& transfer, ReceivedFiles::Descriptor file, const Allowance& allowance,
                        qint64 total);
    void stopSaving(const QString& transfer);
    void rememberSaveFolder(const QString& folder) const;
    bool holds(const QString& transfer) const;
    void removePartialFile(const QString& transfer) const;
    static quint64 nextTicket();

    struct Save {
        quint64 ticket = 0;
        std::shared_ptr<CopyJob> job;
        QString destination;
    };

    QString m_folder;
    QString m_saveFolders;
    QHash<QString, Batch> m_batches;
    QHash<QString, Allowance> m_allowed;
    QHash<QString, QList<LinkProtocol::Offer>> m_requested;
    QHash<QString, Progress> m_pending;
    QSet<QString> m_cancelled;
    QHash<QString, qint64> m_finished;
    QHash<QString, quint64> m_streaming;  // transfer -> ticket of its running upload
    QHash<QString, Save> m_saving;        // transfer -> its copy to another filesystem
};

}  // namespace kovra
