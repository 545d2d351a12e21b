#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <utility>

namespace kovra {

// Advertises one DNS-SD service through avahi-daemon, on Avahi's own thread. A name taken by another
// service is replaced by the next free one ("KovraLink #2"); when the daemon is missing or restarts the
// service is published again as soon as it is back. State changes arrive on the main thread. Made, used
// and destroyed on the main thread.
class BonjourPublisher : public QObject {
    Q_OBJECT
public:
    enum class State {
        Idle,              // nothing published
        WaitingForDaemon,  // avahi-daemon is not running; published when it appears
        Registering,       // handed to the daemon, probing the name
        Established,       // announced under name()
        Failed,            // the daemon refused; see message()
    };
    Q_ENUM(State)

    struct Service {
        QString name;
        QString type;  // "_kovralink._tcp"
        quint16 port = 0;
        QList<std::pair<QString, QString>> txt;
    };

    // The longest DNS-SD instance name and TXT string, in bytes.
    static constexpr qsizetype maxNameBytes = 63;
    static constexpr qsizetype maxTxtBytes = 255;

    explicit BonjourPublisher(QObject* parent = nullptr);
    ~BonjourPublisher() override;

    // Starts advertising, replacing any earlier service. False only when Avahi's thread could not be set up.
    bool publish(const Service& service);
    // Withdraws the service at once.
    void withdraw();

    State state() const { return state_; }
    // The name the service is advertised (or being registered) under, after any renaming.
    QString name() const { return name_; }
    // Why the last registration failed.
    QString message() const { return message_; }

    // The TXT strings as published: "key=value" in UTF-8, each cut to 255 bytes on a character boundary.
    static QList<QByteArray> txtStrings(const QList<std::pair<QString, QString>>& txt);
    // The UTF-8 bytes of `text`, cut to at most `maxBytes` without splitting a character.
    static QByteArray truncatedUtf8(const QString& text, qsizetype maxBytes);

signals:
    void stateChanged(kovra::BonjourPublisher::State state);

private:
    struct Avahi;
    // Stops Avahi's thread and frees the publication; false when there was none.
    bool shutDown();
    void report(quint64 generation, State state, const QString& name, const QString& message);

    Avahi* avahi_ = nullptr;
    quint64 generation_ = 0;
    State state_ = State::Idle;
    QString name_;
    QString message_;
};

}  // namespace kovra
