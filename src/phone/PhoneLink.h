#pragma once

#include "link/IncomingPrompt.h"
#include "link/LinkProtocol.h"
#include "link/PairHandshake.h"
#include "link/PhoneServer.h"
#include "link/Seal.h"
#include "phone/RelayPath.h"
#include "system/NetworkInterfaces.h"
#include "transfer/FileInbox.h"
#include "transfer/FileOutbox.h"
#include "transfer/LiveTransferBoard.h"
#include "transfer/SaveJobs.h"
#include "transfer/StreamJobs.h"

#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kovra {

class Pasteboard;
class Settings;

// The phone link's coordinator, one per process (shared()), on the main thread. It owns the link key
// and its file, the pairing handshake, the TCP server, the file inbox and outbox, the transfer board and
// the replay window; it answers every frame the phone sends, raises the questions the user answers in
// the notch, and reaches the notch model only through the callbacks the model installs.
class PhoneLink : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString pairingLink READ pairingLink NOTIFY pairingLinkChanged)
    Q_PROPERTY(QString relayStatus READ relayStatus NOTIFY relayStatusChanged)
    Q_PROPERTY(std::optional<QDateTime> phoneLastSeen READ phoneLastSeen NOTIFY phoneLastSeenChanged)

public:
    struct Options {
        quint16 port = PhoneServer::defaultPort;  // 0: any free port (tests)
        QString keyFolder;                        // empty: the Application Support folder
        QString inboxFolder;                      // empty: Downloads/KovraLink
        Settings* settings = nullptr;             // empty: the process-wide settings
        std::shared_ptr<Pasteboard> pasteboard;   // empty: the desktop clipboard, made on first copy
        PhoneServer::Options server;
        // A question on screen is declined this long after it was raised.
        std::chrono::milliseconds questionTimeout{60'000};
        // After this an offer is past the outbox's age limit; the relay copy is withdrawn then.
        std::chrono::milliseconds offerResync{3'601'000};
        QString productNameFile;                   // empty: /sys/class/dmi/id/product_name
        std::function<QList<NetworkInterface>()> interfaces;  // empty: the host's interfaces
    };

    // What the model answers to the phone's pull: the text, or why there is none.
    struct LatestText {
        std::optional<QString> text;
        std::optional<QString> error;
    };

    // The process-wide coordinator, made on first use and never destroyed.
    static PhoneLink& shared();

    explicit PhoneLink(QObject* parent = nullptr);
    explicit PhoneLink(Options options, QObject* parent = nullptr);
    ~PhoneLink() override;

    // Tears the link down (server, handshake, questions, transfers, offers), then, when enabled, starts
    // it afresh on the key from the key file.
    void apply(bool enabled);
    // At Quit: stops the server and drops the transfers in progress, so that their partial files go.
    void shutDown();
    // Deletes the key file and applies the `phoneLink` setting again: on, that makes a new key at once.
    void resetKey();
    // The argument of the last apply.
    bool isEnabled() const { return m_enabled; }

    QString status() const { return m_status; }
    QString pairingLink() const { return m_pairingLink; }
    QString relayStatus() const { return m_relayStatus; }
    std::optional<QDateTime> phoneLastSeen() const { return m_phoneLastSeen; }
    // The pairing link as a QR code; null while the link is off.
    QImage qrImage() const;
    // Copies the pairing link, marked concealed so clipboard histories leave it out.
    void copyPairingLink();
    // The phone name setting, else defaultName().
    QString displayName() const;
    // The name the machine's model gives.
    QString defaultName() const;
    QString keyPath() const;
    // The relay secret, read as text by the settings; never written.
    QString secretPath() const;
    // The port the running server listens on; 0 while off or when it failed to start.
    quint16 port() const;
    // Raised by every apply; relay jobs drop their results when it moved on.
    qint64 generation() const { return m_generation; }
    // The relay path: idle until a relay store is set on it, which nothing in the program does yet.
    RelayPath& relayPath() { return *m_relayPath; }

    // The model's callbacks; each is called on the main thread.
    std::function<LatestText()> latestText = [] { return LatestText{std::nullopt, QStringLiteral("Not ready")}; };
    std::function<void(const QString& text)> receive = [](const QString&) { };
    std::function<void(const QString& path)> receivedFile = [](const QString&) { };
    std::function<void(const QString& name)> phoneFetched = [](const QString&) { };
    std::function<void(const QString& text)> notice = [](const QString&) { };
    std::function<void(const std::optional<IncomingPrompt>& prompt)> ask = [](const std::optional<IncomingPrompt>&) { };

    // Transfers shown in the notch; its activityChanged drives the notch's transfer mode.
    LiveTransferBoard& transfers() { return m_transfers; }
    const FileInbox& inbox() const { return m_inbox; }
    const FileOutbox& outbox() const { return m_outbox; }
    // The batch or pairing session whose question is on screen.
    const std::optional<QString>& asking() const { return m_asking; }

    // Bulk file streams still running (tests and diagnostics).
    int runningStreams() const { return m_streams->running(); }
    // Copies to another filesystem still running (tests and diagnostics).
    int runningSaves() const { return m_saves->running(); }

    // The answer to one frame from the phone: pairing frames go to the handshake, everything else is a
    // sealed request under `key`. Nothing: no reply, the connection is closed. The server calls it.
    std::optional<PhoneServer::Reply> respondDirect(const QByteArray& payload, const Seal::SymmetricKey& key);
    // One opened request, by its type.
    LinkProtocol::Outcome handle(const LinkProtocol::Request& request);

    // The user's answer to a question. A pairing question's answer reaches only the pairing handshake,
    // a file question's only the inbox; `destination` is the folder for the files (else the inbox's).
    void decide(const IncomingPrompt& question, bool accept, const std::optional<QString>& destination = {});
    // Cancels a transfer row: an offer to the phone is withdrawn, an incoming file deleted and refused.
    void cancelTransfer(const QString& id);
    // Offers a Mac file to the phone; the text to show the user.
    QString offer(const QString& path);

signals:
    void statusChanged();
    void pairingLinkChanged();
    void relayStatusChanged();
    void phoneLastSeenChanged();

private:
    void setStatus(const QString& value);
    void setPairingLink(const QString& value);
    void setRelayStatus(const QString& value);
    void setPhoneLastSeen(std::optional<QDateTime> value);
    void clearQuestion();
    void askPair(const QString& session, const QString& code);
    void question(const QString& batch, const IncomingPrompt& prompt);
    void timeOut(const QString& batch);
    // Keeps the relay's copies in step with the outbox; nothing to do while no relay store is set.
    void syncCloud();
    Settings& settings() const;
    QString inboxFolder() const;
    // A fresh inbox in the inbox folder, remembering its save folders beside the key.
    FileInbox freshInbox() const;

    // Request types with more than one step (the dispatch file).
    LinkProtocol::Outcome receiveChunk(const LinkProtocol::Request& request);
    LinkProtocol::Outcome sendChunk(const LinkProtocol::Request& request);
    LinkProtocol::Outcome fetched(const LinkProtocol::Request& request);
    LinkProtocol::Outcome streamGet(const LinkProtocol::Request& request);
    LinkProtocol::Outcome streamPut(const LinkProtocol::Request& request);
    // An offer leaving the outbox stops its stream.
    void watchOutbox();
    // A stream job becomes the continuation of its request's reply, or the reply's error.
    LinkProtocol::Outcome leaveStream(StreamJobs::Started started);

    Options m_options;
    bool m_enabled = false;
    QString m_status = QStringLiteral("Off");
    QString m_pairingLink;
    QString m_relayStatus = QStringLiteral("Off");
    std::optional<QDateTime> m_phoneLastSeen;
    std::optional<QString> m_asking;
    bool m_askingPairing = false;  // the question on screen is a pairing question
    LiveTransferBoard m_transfers;
    FileInbox m_inbox;
    FileOutbox m_outbox;
    std::unique_ptr<PhoneServer> m_server;
    LinkProtocol::Seen m_seen;
    qint64 m_generation = 0;
    std::optional<PairHandshake> m_handshake;
    // The stream job the current request leaves for its connection, and the key it came under.
    PhoneServer::Continuation m_pendingStream;
    const Seal::SymmetricKey* m_requestKey = nullptr;
    // Made after the stores they change, so they go first.
    std::unique_ptr<SaveJobs> m_saves;
    std::unique_ptr<StreamJobs> m_streams;
    std::unique_ptr<RelayPath> m_relayPath;
};

}  // namespace kovra
