#pragma once

#include "link/CloudFiles.h"
#include "link/IncomingPrompt.h"
#include "transfer/FileInbox.h"
#include "transfer/FileOutbox.h"
#include "transfer/LiveTransferBoard.h"
#include "transfer/SaveJobs.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace kovra {

class CloudUpload;
class RelayClient;

// The coordinator's relay path: files the phone leaves in the relay room ("to-mac") are found, asked
// about with the same question as a direct batch, fetched chunk by chunk into the inbox and then deleted
// from the relay; files the Mac offers are uploaded ("to-phone") and withdrawn when no longer offered.
//
// Idle until a relay store is set. Every job runs on the main thread between its waits for the relay,
// notes the link's generation when it starts, and drops its results once the link was applied again.
// Held by PhoneLink, whose stores it changes through Host.
class RelayPath : public QObject {
    Q_OBJECT
public:
    // Offers above this many bytes never go through the relay (25 MiB).
    static constexpr qint64 uploadLimit = 26'214'400;
    // Manifests read at once while scanning: a long listing never becomes as many parallel requests.
    static constexpr int manifestsAtOnce = 4;

    // A file waiting on the relay.
    struct File {
        QString id;
        CloudFiles::Manifest manifest;
        friend bool operator==(const File&, const File&) = default;
    };

    // What the relay path reaches of the coordinator; the references outlive it.
    struct Host {
        FileInbox& inbox;
        FileOutbox& outbox;
        LiveTransferBoard& board;
        SaveJobs& saves;
        std::function<qint64()> generation;
        std::function<bool()> isAsking;  // a question is on screen
        std::function<void(const QString& batch, const IncomingPrompt& prompt)> question;
        std::function<void(const QString& text)> notice;
        std::function<void(const QString& path)> receivedFile;
    };

    explicit RelayPath(Host host, QObject* parent = nullptr);
    ~RelayPath() override;

    // The relay store of the current link key; nothing: the path is idle.
    const std::optional<CloudFiles>& cloud() const { return m_cloud; }
    void setCloud(std::optional<CloudFiles> cloud) { m_cloud = std::move(cloud); }
    // The relay connection, created by whoever configures a relay; torn down by reset().
    RelayClient* relay() const { return m_relay.get(); }
    void setRelay(std::unique_ptr<RelayClient> relay);

    // The link is applied again: the client is torn down, every upload withdrawn through the store still
    // in force, then the store and every file's bookkeeping go. The caller raises the generation.
    void reset();

    // Looks for complete batches waiting for the Mac and asks about the oldest; files in a question, being
    // fetched, fetched, declined or postponed are left out.
    void scanCloud();
    // Uploads offers not yet uploaded and withdraws uploads whose offer is gone.
    void syncCloud();
    // The user answered the question of `batch`; `wasCurrent`: it was the question on screen.
    void decided(const QString& batch, bool accept, bool wasCurrent);
    // The question of `batch` was declined by its time-out.
    void timedOut(const QString& batch);

    // The text a relay notice shows for an inbox refusal or error.
    static QString describe(const FileInbox::AddResult& refused);

    // Whether a manifest can be fetched: a size of 0 or more and the chunk count that size needs.
    static bool isConsistent(const CloudFiles::Manifest& manifest);
    // Groups files by their batch (or, without one, by their own id), keeps the complete groups (as many
    // files as the first file's count, or 1) and answers the one whose first file is oldest.
    static std::optional<QList<File>> chooseBatch(const QList<File>& files);

    bool isScanning() const { return m_scanning; }
    const QSet<QString>& busy() const { return m_busy; }
    const QSet<QString>& later() const { return m_later; }
    bool isUploading(const QString& offer) const { return m_uploads.contains(offer); }
    // Relay jobs that have not ended (tests).
    int runningJobs() const { return m_jobs; }

private:
    struct ScanJob;
    struct FetchJob;

    qint64 generation() const { return m_host.generation(); }
    void readManifests(const std::shared_ptr<ScanJob>& job);
    void finishScan(const ScanJob& job);
    void offerFromCloud(const QList<File>& files);
    void fetchFromCloud(const QList<File>& files);
    void fetchNext(const std::shared_ptr<FetchJob>& job);
    void takeChunk(const std::shared_ptr<FetchJob>& job, CloudFiles::Result<QByteArray> answer);
    // The chunk of `size` bytes is in the inbox (and its file saved, when it was the last); on to the next.
    void chunkSaved(const std::shared_ptr<FetchJob>& job, const FileInbox::AddResult& added, qint64 size,
                    const QString& via);
    void fileFetched(const std::shared_ptr<FetchJob>& job);
    void fileFailed(const std::shared_ptr<FetchJob>& job, const QString& description);
    void nextFile(const std::shared_ptr<FetchJob>& job);
    void postpone(const QStringList& ids);
    void withdraw(const QString& offer);
    void upload(const FileOutbox::Entry& entry);

    Host m_host;
    std::optional<CloudFiles> m_cloud;
    std::unique_ptr<RelayClient> m_relay;
    QHash<QString, QList<File>> m_asked;  // batch -> the relay files in its question
    QSet<QString> m_busy;
    QSet<QString> m_later;
    QSet<QString> m_tooBigTold;
    bool m_scanning = false;
    bool m_scanAgain = false;
    QHash<QString, QPointer<CloudUpload>> m_uploads;
    int m_jobs = 0;
};

}  // namespace kovra
