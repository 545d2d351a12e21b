#pragma once

#include "link/Seal.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace kovra {

// The one pairing attempt in progress. A phone without the link key commits to a fresh P-256 key
// ("hello"), learns the Mac's session key, reveals its own ("reveal"), and both sides derive a secret by key
// agreement and show the same six-digit code; once the user accepts, the phone's next "poll" gets the link
// key sealed under that secret. Main thread only; `now` is a monotonic time point.
class PairHandshake {
public:
    using Clock = std::chrono::steady_clock;
    // Makes the Mac's key for each new session (a fresh random key unless a test fixes one).
    using KeyMaker = std::function<std::optional<Seal::P256Key>()>;

    // Payloads that begin with these 8 bytes are pairing frames.
    static constexpr QByteArrayView magic{"KLPAIR1\n", 8};
    // A session this young answers another phone's "hello" with busy.
    static constexpr std::chrono::seconds busyFor{70};

    explicit PairHandshake(QByteArrayView linkKey, KeyMaker makeKey = {});

    static bool isPairingFrame(QByteArrayView payload) { return payload.startsWith(magic); }

    // The reply payload (compact JSON) for one pairing frame, or nothing: no reply, connection closed.
    std::optional<QByteArray> handle(QByteArrayView payload, Clock::time_point now);

    // Records the user's decision for the session; false when there is no such session, its phone has not
    // revealed its key yet, or it was already decided (then the answer belongs to another question).
    bool answer(const QString& session, bool accept);

    bool hasSession() const { return session_.has_value(); }
    // The last frame handled finished a pairing: its reply hands the link key over.
    bool handedKey() const { return handedKey_; }

    // Raises the pairing question: (session id, code). Called from handle() once per session.
    std::function<void(const QString& session, const QString& code)> ask = [](const QString&, const QString&) { };

    // The confirmation code of the phone's and the Mac's public keys (65 bytes each): "ddd ddd".
    static QString code(QByteArrayView phoneKey, QByteArrayView macKey);
    // The number's last six decimal digits as the code text, "000 042" for 42.
    static QString codeText(quint32 number);
    // Lower-case hexadecimal, two digits per byte.
    static QString hex(QByteArrayView bytes);

    // Plays the phone's part against a handshake with a fresh key once at start-up; true when it worked.
    static bool selfCheck();

private:
    struct Session {
        QString id;
        QString commit;
        Seal::P256Key ours;
        Clock::time_point started;
        std::optional<Seal::SymmetricKey> secret;
        std::optional<bool> accepted;
    };

    std::optional<QByteArray> hello(const QString& commit, Clock::time_point now);
    std::optional<QByteArray> reveal(const QString& id, const QString& phoneKeyText);
    std::optional<QByteArray> poll(const QString& id);

    std::optional<Session> session_;
    std::optional<Seal::SymmetricKey> key_;
    KeyMaker makeKey_;
    bool handedKey_ = false;
};

}  // namespace kovra
