#include "phone/PhoneLink.h"

#include "core/AppPaths.h"
#include "core/Settings.h"
#include "core/SettingsKey.h"
#include "link/LinkKeyFile.h"
#include "link/PairingLink.h"
#include "system/Pasteboard.h"
#include "system/X11Pasteboard.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTimer>

#include <utility>
#include <variant>

namespace kovra {

namespace {

// Bonjour TXT "n" carries at most this many characters of the name.
constexpr int advertisedNameLength = 40;

const QString off = QStringLiteral("Off");
const QString keyNotSaved = QStringLiteral("Failed: couldn't save the pairing key");
const QString keyNotRead = QStringLiteral("Failed: couldn't read the pairing key");
const QString linkIsOff = QStringLiteral("Turn on Phone link first (QR button).");
const QString unreadableFile = QStringLiteral("Can't read that file.");
const QString offered = QStringLiteral("Ready for your phone. Tap Get from Mac.");

}  // namespace

PhoneLink& PhoneLink::shared()
{
    // Never destroyed: callbacks and timers may still reach it while the process ends.
    static PhoneLink* const link = new PhoneLink();
    return *link;
}

PhoneLink::PhoneLink(QObject* parent)
    : PhoneLink(Options(), parent)
{
}

PhoneLink::PhoneLink(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_inbox(freshInbox())
    , m_saves(std::make_unique<SaveJobs>(m_inbox, m_transfers))
    , m_streams(std::make_unique<StreamJobs>(m_inbox, m_outbox, m_transfers, *m_saves,
          StreamJobs::Hooks{[this](const QString& path) { receivedFile(path); }}))
    , m_relayPath(std::make_unique<RelayPath>(RelayPath::Host{
          m_inbox,
          m_outbox,
          m_transfers,
          *m_saves,
          [this] { return m_generation; },
          [this] { return m_asking.has_value(); },
          [this](const QString& batch, const IncomingPrompt& prompt) { question(batch, prompt); },
          [this](const QString& text) { notice(text); },
          [this](const QString& path) { receivedFile(path); },
      }))
{
    watchOutbox();
    // Partial files of a run that ended mid-transfer are nobody's now.
    m_inbox.sweepAbandoned(QDateTime::currentDateTime());
    if (QCoreApplication* application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, &PhoneLink::shutDown);
}

void PhoneLink::shutDown()
{
    if (m_server) {
        m_server->stop();
        m_server.reset();
    }
    m_streams->stopAll();
    // The replaced inbox deletes its partial files and the copies in progress.
    m_inbox = freshInbox();
}

PhoneLink::~PhoneLink()
{
    // Copies still running report to the stream and relay paths, which go before the copies' owner.
    m_saves.reset();
    if (m_server)
        m_server->stop();
}

void PhoneLink::watchOutbox()
{
    // An offer that goes (fetched, withdrawn, offered again, expired) stops its stream at the next chunk,
    // as a cancel does.
    m_outbox.onWithdraw = [this](const QString& id) { m_streams->withdraw(id); };
}

Settings& PhoneLink::settings() const
{
    return m_options.settings ? *m_options.settings : Settings::instance();
}

QString PhoneLink::inboxFolder() const
{
    return m_options.inboxFolder.isEmpty() ? FileInbox::defaultFolder() : m_options.inboxFolder;
}

FileInbox PhoneLink::freshInbox() const
{
    const QString folder = m_options.keyFolder.isEmpty() ? AppPaths::applicationSupport() : m_options.keyFolder;
    return FileInbox(inboxFolder(), QDir(folder).filePath(QStringLiteral("save-folders")));
}

QString PhoneLink::keyPath() const
{
    const QString folder = m_options.keyFolder.isEmpty() ? AppPaths::applicationSupport() : m_options.keyFolder;
    return QDir(folder).filePath(LinkKeyFile::fileName);
}

QString PhoneLink::secretPath() const
{
    const QString folder = m_options.keyFolder.isEmpty() ? AppPaths::applicationSupport() : m_options.keyFolder;
    return QDir(folder).filePath(QStringLiteral("relay.secret"));
}

quint16 PhoneLink::port() const
{
    return m_server ? m_server->port() : 0;
}

void PhoneLink::apply(bool enabled)
{
    m_enabled = enabled;
    if (m_server) {
        m_server->stop();
        m_server.reset();
    }
    // The relay client goes, the uploads are withdrawn through the store still in force, then the store;
    // relay jobs still running find the generation moved on.
    m_relayPath->reset();
    ++m_generation;
    setRelayStatus(off);
    setPhoneLastSeen(std::nullopt);
    // Everything that belonged to the old key or session goes; the new inbox deletes the old partial files.
    // Running streams stop at their next chunk.
    m_streams->stopAll();
    m_outbox = FileOutbox();
    watchOutbox();
    m_inbox = freshInbox();
    clearQuestion();
    m_handshake.reset();
    m_transfers.clear();
    setPairingLink(QString());
    setStatus(off);
    if (!enabled)
        return;

    const std::variant<Seal::SymmetricKey, LinkKeyFile::Failure> loaded = LinkKeyFile::loadOrCreate(keyPath());
    if (const auto* failure = std::get_if<LinkKeyFile::Failure>(&loaded)) {
        setStatus(*failure == LinkKeyFile::Failure::couldNotRead ? keyNotRead : keyNotSaved);
        return;
    }
    const Seal::SymmetricKey key = std::get<Seal::SymmetricKey>(loaded);

    const QPointer<PhoneLink> self(this);
    m_handshake.emplace(key.bytes());
    m_handshake->ask = [self](const QString& session, const QString& code) {
        if (self)
            self->askPair(session, code);
    };
    m_server = std::make_unique<PhoneServer>(
        [self, key](const QByteArray& payload) -> std::optional<PhoneServer::Reply> {
            if (!self)
                return std::nullopt;
            return self->respondDirect(payload, key);
        },
        m_options.server);
    const PhoneServer::Txt txt{
        {QStringLiteral("n"), PairingLink::firstCharacters(displayName(), advertisedNameLength)},
        {QStringLiteral("id"), LinkProtocol::pairingID(key.bytes())},
    };
    m_server->start(m_options.port, txt, [self](const QString& text) {
        if (self)
            self->setStatus(text);
    });

    // The port the phone must dial: the one listened on, or the configured one when listening failed.
    quint16 port = m_server->port();
    if (port == 0)
        port = m_options.port != 0 ? m_options.port : PhoneServer::defaultPort;
    const QList<NetworkInterface> interfaces = m_options.interfaces ? m_options.interfaces() : upInterfaces();
    setPairingLink(PairingLink::make(key.bytes(), PairingLink::reachableAddresses(interfaces), port));
}

void PhoneLink::resetKey()
{
    // A missing file is fine; a link in its place goes itself, never its target.
    QFile::remove(keyPath());
    apply(settings().boolValue(SettingsKey::phoneLink));
}

QImage PhoneLink::qrImage() const
{
    return PairingLink::qrImage(m_pairingLink);
}

void PhoneLink::copyPairingLink()
{
    if (m_pairingLink.isEmpty())
        return;
    if (!m_options.pasteboard)
        m_options.pasteboard = std::make_shared<X11Pasteboard>();
    m_options.pasteboard->writeConcealedText(m_pairingLink);
}

QString PhoneLink::displayName() const
{
    return PairingLink::displayName(settings().stringValue(SettingsKey::phoneName), defaultName());
}

QString PhoneLink::defaultName() const
{
    const QString file =
        m_options.productNameFile.isEmpty() ? PairingLink::productNameFile : m_options.productNameFile;
    return PairingLink::defaultName(PairingLink::readProductName(file));
}

void PhoneLink::setStatus(const QString& value)
{
    m_status = value;
    emit statusChanged();
}

void PhoneLink::setPairingLink(const QString& value)
{
    m_pairingLink = value;
    emit pairingLinkChanged();
}

void PhoneLink::setRelayStatus(const QString& value)
{
    m_relayStatus = value;
    emit relayStatusChanged();
}

void PhoneLink::setPhoneLastSeen(std::optional<QDateTime> value)
{
    m_phoneLastSeen = std::move(value);
    emit phoneLastSeenChanged();
}

void PhoneLink::clearQuestion()
{
    m_asking.reset();
    ask(std::nullopt);
}

void PhoneLink::askPair(const QString& session, const QString& code)
{
    m_asking = session;
    m_askingPairing = true;
    ask(IncomingPrompt{session, {}, code});
    // Never cancelled: on firing it checks that its question is still the one on screen.
    QTimer::singleShot(m_options.questionTimeout, Qt::PreciseTimer, this, [this, session] {
        if (m_asking == session && m_handshake && m_handshake->answer(session, false))
            clearQuestion();
    });
}

void PhoneLink::question(const QString& batch, const IncomingPrompt& prompt)
{
    m_asking = batch;
    m_askingPairing = prompt.isPairing();
    ask(prompt);
    QTimer::singleShot(m_options.questionTimeout, Qt::PreciseTimer, this, [this, batch] { timeOut(batch); });
}

void PhoneLink::timeOut(const QString& batch)
{
    if (m_asking != batch)
        return;  // answered or replaced meanwhile
    const FileInbox::Time now = FileInbox::Clock::now();
    m_inbox.expire(now);
    // Declines the batch if it is still waiting; an answered one keeps its answer.
    m_inbox.decide(batch, false, std::nullopt, now);
    clearQuestion();
    m_relayPath->timedOut(batch);
}

void PhoneLink::decide(const IncomingPrompt& question, bool accept, const std::optional<QString>& destination)
{
    const QString& id = question.batch;
    // The answer belongs to the question on screen only if it is of the same kind.
    const bool isOnScreen = m_asking == id && m_askingPairing == question.isPairing();
    if (question.isPairing()) {
        // Only the handshake hears a pairing answer. One it does not take (a session refused by the
        // time-out, replaced or already answered) changes nothing.
        if (m_handshake)
            m_handshake->answer(id, accept);
        if (isOnScreen)
            clearQuestion();
        return;
    }
    // A file answer never reaches the handshake, whatever its id.
    m_inbox.decide(id, accept, destination, FileInbox::Clock::now());
    if (isOnScreen)
        clearQuestion();
    // A batch that came through the relay is fetched, deleted or postponed there.
    m_relayPath->decided(id, accept, isOnScreen);
}

void PhoneLink::cancelTransfer(const QString& id)
{
    const TransferRow* row = m_transfers.row(id);
    // A download's row comes with its first progress, queued by the stream; a cancel can come before it.
    if ((row && row->sending) || m_outbox.contains(id)) {
        m_outbox.remove(id);
        syncCloud();
    } else {
        // Also for an id without a row: dropping an unknown transfer is harmless, and its later chunks
        // are refused.
        m_inbox.cancel(id);
    }
    // A stream of it stops before its next chunk; an upload tells the phone it was cancelled.
    m_streams->cancel(id);
    m_transfers.remove(id);
}

QString PhoneLink::offer(const QString& path)
{
    if (!m_server)
        return linkIsOff;
    const FileOutbox::Result<LinkProtocol::Offer> added = m_outbox.add(path, FileOutbox::Clock::now());
    if (const auto* refused = std::get_if<FileOutbox::Failure>(&added))
        return refused->message;
    if (std::holds_alternative<FileOutbox::FileError>(added))
        return unreadableFile;
    syncCloud();
    // By then the offer is past the outbox's age limit, so the relay gives its copy up too.
    QTimer::singleShot(m_options.offerResync, Qt::CoarseTimer, this, [this] { syncCloud(); });
    return offered;
}

void PhoneLink::syncCloud()
{
    m_relayPath->syncCloud();
}

}  // namespace kovra
