/*
 * Runs the Mac's side of pairing, which hands the link key to a phone after a person has compared
 * a short code. The phone first sends a hash of its public key in "hello" and gets the Mac's key,
 * then shows its own key in "reveal", so it is bound to that key before it sees the Mac's. A
 * matching reveal yields a shared secret and a code passed to `ask`; answer() records the
 * decision, and the next "poll" collects it. One session exists at a time, and a step that does
 * not fit its state gets no reply.
 */
#include "link/PairHandshake.h"

#include "link/ProtocolLabels.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTextBoundaryFinder>
#include <QtEndian>

namespace kovra {

namespace {

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// User-perceived characters, as the phone counts them.
qsizetype characterCount(const QString& text)
{
    // The finder starts at 0 and returns -1 past the end, so empty text counts 0. A letter
    // followed by a combining accent counts as one.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

// Padded standard base64 and nothing else.
std::optional<QByteArray> strictBase64(const QString& text)
{
    const QByteArray ascii = text.toUtf8();
    // Qt's decoder tolerates missing padding, so the length is checked apart: "QQ==" passes, "QQ"
    // does not.
    if (ascii.size() % 4 != 0)
        return std::nullopt;
    auto decoded =
        QByteArray::fromBase64Encoding(ascii, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        return std::nullopt;
    return std::move(decoded.decoded);
}

}  // namespace

// If the link key's bytes are rejected, `key_` stays empty: the steps up to the decision still
// work, but an accepted poll then gets no reply. An empty `makeKey` selects the real generator.
PairHandshake::PairHandshake(QByteArrayView linkKey, KeyMaker makeKey)
    : key_(Seal::SymmetricKey::fromBytes(linkKey))
    , makeKey_(makeKey ? std::move(makeKey) : KeyMaker(&Seal::P256Key::generate))
{
}

std::optional<QByteArray> PairHandshake::handle(QByteArrayView payload, Clock::time_point now)
{
    // Cleared before any return, so the flag speaks of the latest frame only.
    handedKey_ = false;
    if (!isPairingFrame(payload))
        return std::nullopt;
    QJsonParseError error;
    // sliced() needs a payload at least as long as the magic, so the frame check has to come
    // first.
    const QJsonDocument document = QJsonDocument::fromJson(payload.sliced(magic.size()).toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject message = document.object();
    const QJsonValue type = message.value(QLatin1String("t"));
    if (!type.isString())
        return std::nullopt;
    const QString kind = type.toString();
    const QJsonValue session = message.value(QLatin1String("s"));
    if (kind == QLatin1String("hello")) {
        const QJsonValue commit = message.value(QLatin1String("c"));
        // A SHA-256 digest is 32 bytes, or 64 hex digits. Only the length is checked here; other
        // characters, upper-case hex included, simply fail the comparison in reveal().
        if (!commit.isString() || characterCount(commit.toString()) != 64)
            return std::nullopt;
        return hello(commit.toString(), now);
    }
    if (kind == QLatin1String("reveal")) {
        if (!session.isString())
            return std::nullopt;
        // A missing or non-string key reads as empty, which no commitment matches.
        return reveal(session.toString(), message.value(QLatin1String("a")).toString());
    }
    if (kind == QLatin1String("poll")) {
        if (!session.isString())
            return std::nullopt;
        return poll(session.toString());
    }
    return std::nullopt;
}

std::optional<QByteArray> PairHandshake::hello(const QString& commit, Clock::time_point now)
{
    // A running session holds off others until `busyFor` has passed since its start, whatever step
    // it has reached. After that a new hello replaces it.
    if (session_ && now - session_->started < busyFor)
        return compact({{"busy", true}});
    // Both are made before the old session is dropped, so a failure here leaves that session as it
    // was.
    const std::optional<QByteArray> idBytes = Seal::randomBytes(8);
    std::optional<Seal::P256Key> ours = makeKey_();
    if (!idBytes || !ours)
        return std::nullopt;
    // Read before `ours` is moved into the session.
    const QString publicKey = QString::fromLatin1(ours->publicKey().toBase64());
    session_.reset();
    session_.emplace(Session{hex(*idBytes), commit, std::move(*ours), now, std::nullopt, std::nullopt});
    return compact({{"s", session_->id}, {"b", publicKey}});
}

std::optional<QByteArray> PairHandshake::reveal(const QString& id, const QString& phoneKeyText)
{
    // A stored secret means a reveal has already succeeded, and a session takes just one. The
    // checks below come before any change to the session, so a refused reveal leaves it open for
    // another try.
    if (!session_ || id != session_->id || session_->secret)
        return std::nullopt;
    const std::optional<QByteArray> phoneKey = strictBase64(phoneKeyText);
    if (!phoneKey)
        return std::nullopt;
    const std::optional<QByteArray> digest = Seal::sha256({*phoneKey});
    // hex() writes lower case, so the commitment must be lower case too.
    if (!digest || hex(*digest) != session_->commit)
        return std::nullopt;
    std::optional<Seal::SymmetricKey> secret =
        session_->ours.agree(*phoneKey, ProtocolLabels::bytes(ProtocolLabels::pairingSecretInfo));
    if (!secret)
        return std::nullopt;
    // The qualifier is needed because the local `code` already hides the function of that name
    // here.
    const QString code = PairHandshake::code(*phoneKey, session_->ours.publicKey());
    if (code.isEmpty())
        return std::nullopt;
    // Stored before `ask` is called, since answer() refuses a session without a secret and the
    // callback may answer at once. The id is copied for the same reason: the session could change
    // during the call.
    session_->secret = std::move(secret);
    const QString sessionId = session_->id;
    ask(sessionId, code);
    return compact({{"ok", true}});
}

std::optional<QByteArray> PairHandshake::poll(const QString& id)
{
    if (!session_ || id != session_->id)
        return std::nullopt;
    // Covers both a session not yet revealed and one still awaiting the decision; polling changes
    // neither.
    if (!session_->accepted)
        return compact({{"st", "wait"}});
    // Decided: the handshake is over either way and the next "hello" starts afresh.
    Session decided = std::move(*session_);
    // A decision is delivered once. Even if sealing fails below, the session is gone and the phone
    // must start again with a hello.
    session_.reset();
    if (!*decided.accepted)
        return compact({{"st", "no"}});
    if (!decided.secret || !key_)
        return std::nullopt;
    // The phone opens this box with the same secret, which it derives from its private key and the
    // Mac's public key. Both sides must use the same label, or the box does not open.
    const std::optional<QByteArray> box =
        Seal::seal(decided.secret->bytes(), key_->bytes(), ProtocolLabels::bytes(ProtocolLabels::pairingKeyAAD));
    if (!box)
        return std::nullopt;
    handedKey_ = true;
    return compact({{"st", "yes"}, {"k", QString::fromLatin1(box->toBase64())}});
}

// Takes the first decision only. An outdated session id, a session not yet revealed or one already
// decided returns false and changes nothing.
bool PairHandshake::answer(const QString& session, bool accept)
{
    if (!session_ || session != session_->id || !session_->secret || session_->accepted)
        return false;
    session_->accepted = accept;
    return true;
}

// Both sides must hash the label, the phone's key and the Mac's key in this order to show the same
// code. A failed digest gives an empty text, which reveal() turns into no reply.
QString PairHandshake::code(QByteArrayView phoneKey, QByteArrayView macKey)
{
    const std::optional<QByteArray> digest =
        Seal::sha256({ProtocolLabels::bytes(ProtocolLabels::pairingCode), phoneKey, macKey});
    if (!digest)
        return {};
    // The first four digest bytes count, read big-endian: 00 12 D6 87 is 1234567, which codeText()
    // shows as "234 567".
    return codeText(qFromBigEndian<quint32>(digest->constData()));
}

QString PairHandshake::codeText(quint32 number)
{
    // Padded to six digits so the split after the third holds: 42 becomes "000 042".
    const QString digits = QStringLiteral("%1").arg(number % 1'000'000, 6, 10, QLatin1Char('0'));
    return digits.left(3) + QLatin1Char(' ') + digits.mid(3);
}

QString PairHandshake::hex(QByteArrayView bytes)
{
    return QString::fromLatin1(bytes.toByteArray().toHex());
}

// Plays the phone against a real handshake with fresh keys, all at one fixed `now`, so no session
// can age out on the way.
bool PairHandshake::selfCheck()
{
    const std::optional<Seal::SymmetricKey> linkKey = Seal::SymmetricKey::random();
    std::optional<Seal::P256Key> phone = Seal::P256Key::generate();
    if (!linkKey || !phone)
        return false;
    const auto frame = [](const QJsonObject& message) { return magic.toByteArray() + compact(message); };
    const auto object = [](const std::optional<QByteArray>& reply) {
        // A missing reply reads as an empty object, so the checks on its fields fail instead of
        // needing a test of their own.
        return reply ? QJsonDocument::fromJson(*reply).object() : QJsonObject();
    };
    const Clock::time_point now = Clock::now();
    const QByteArray phoneKey = phone->publicKey();
    const std::optional<QByteArray> digest = Seal::sha256({phoneKey});
    if (!digest)
        return false;
    const QJsonObject hello{{"t", "hello"}, {"c", hex(*digest)}};

    PairHandshake handshake(linkKey->bytes());
    QString asked;
    handshake.ask = [&asked](const QString& session, const QString&) { asked = session; };
    const QJsonObject opened = object(handshake.handle(frame(hello), now));
    const QString session = opened.value("s").toString();
    const std::optional<QByteArray> macKey = strictBase64(opened.value("b").toString());
    // The repeated hello at the same moment must be told "busy" and must leave the first session
    // alone, which the steps below go on using.
    if (session.isEmpty() || !macKey || !object(handshake.handle(frame(hello), now)).value("busy").toBool())
        return false;
    const QJsonObject poll{{"t", "poll"}, {"s", session}};
    if (object(handshake.handle(frame(poll), now)).value("st") != QLatin1String("wait"))
        return false;
    const QJsonObject reveal{{"t", "reveal"}, {"s", session}, {"a", QString::fromLatin1(phoneKey.toBase64())}};
    if (!object(handshake.handle(frame(reveal), now)).value("ok").toBool() || asked != session
        || !handshake.answer(session, true))
        return false;
    const QJsonObject yes = object(handshake.handle(frame(poll), now));
    // The phone's half of the agreement; the label must equal the one reveal() uses for the
    // secrets to match.
    const std::optional<Seal::SymmetricKey> secret =
        phone->agree(*macKey, ProtocolLabels::bytes(ProtocolLabels::pairingSecretInfo));
    const std::optional<QByteArray> box = strictBase64(yes.value("k").toString());
    const std::optional<QByteArray> received = secret && box
        ? Seal::open(secret->bytes(), *box, ProtocolLabels::bytes(ProtocolLabels::pairingKeyAAD))
        : std::nullopt;
    if (yes.value("st") != QLatin1String("yes") || !received || *received != linkKey->bytes())
        return false;

    // A handshake with no session behind it must open one for the same hello.
    PairHandshake fresh(linkKey->bytes());
    return object(fresh.handle(frame(hello), now)).contains("s");
}

}  // namespace kovra
