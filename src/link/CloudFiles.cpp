/*
 * Turns operations on a relay's sealed blobs into HTTP requests and hands each outcome to a
 * callback. Listing, fetching and removing all go through call(), which builds the URL, drains the
 * answer under a size cap and lets outcome() map status and network error to a result. The typed
 * operations then open the body with the key, parse it, or both, passing any earlier problem
 * through unchanged. Uploads are handed to a CloudUpload, which gets its own copy of the store.
 * The HTTP session is the one thing requests on a thread share.
 */
#include "link/CloudFiles.h"

#include "link/CloudJson.h"
#include "link/CloudUpload.h"
#include "link/ProtocolLabels.h"
#include "link/RelayKeys.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>

#include <memory>
#include <utility>

namespace kovra {

namespace {

const QString dailyLimit = QStringLiteral("The relay's daily upload limit is reached");
const QString tooLarge = QStringLiteral("The relay's answer is too large");

// One HTTP session per thread, shared by every request made on it: the main thread's goes with the
// application, another thread's when that thread finishes.
QNetworkAccessManager& sharedSession()
{
    // The QPointer turns null when the session is deleted, so a later call on the same thread
    // makes a new one instead of returning a dangling reference.
    thread_local QPointer<QNetworkAccessManager> session;
    if (!session) {
        session = new QNetworkAccessManager;
        QThread* thread = QThread::currentThread();
        if (QCoreApplication* app = QCoreApplication::instance(); app && app->thread() == thread)
            session->setParent(app);
        else
            QObject::connect(thread, &QThread::finished, session, &QObject::deleteLater, Qt::DirectConnection);
    }
    return *session;
}

// Past the network and proxy errors, Qt's errors only restate the HTTP status, which says it all.
bool isStatusError(QNetworkReply::NetworkError error)
{
    // This relies on the numeric order of Qt's error enum, where content, protocol and server
    // errors follow the network and proxy ones. A 404 gives ContentNotFoundError and passes; a
    // refused connection does not.
    return error == QNetworkReply::NoError || error >= QNetworkReply::ContentAccessDenied;
}

// State of one request, shared by the handlers that drain the reply and the one that concludes it.
struct Answer {
    QByteArray body;
    bool isTooLarge = false;
    bool isConcluded = false;
};

CloudFiles::Result<QByteArray> outcome(QNetworkReply& reply, Answer& answer)
{
    // Tested first, because the abort that follows an oversized answer also leaves a cancelled
    // error on the reply, which would otherwise be reported as a transfer failure.
    if (answer.isTooLarge)
        return CloudFiles::Problem(CloudFiles::Failure{tooLarge});
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply.error();
    // A valid status is not enough: a connection that drops midway through a 200 answer must fail
    // as a transfer error, not deliver a truncated body.
    if (!status.isValid() || !isStatusError(error)) {
        if (error != QNetworkReply::NoError)
            return CloudFiles::Problem(CloudFiles::Error{CloudFiles::Error::Kind::transfer, reply.errorString()});
    }
    const int code = status.isValid() ? status.toInt() : 0;
    if (code >= 200 && code <= 299)
        return std::move(answer.body);
    if (code == 429)
        return CloudFiles::Problem(CloudFiles::Failure{dailyLimit});
    return CloudFiles::Problem(CloudFiles::Failure{QStringLiteral("Relay error %1").arg(code)});
}

CloudFiles::Problem openFailure()
{
    return CloudFiles::Error{CloudFiles::Error::Kind::crypto, QStringLiteral("The relay's data did not open with this Mac's key")};
}

CloudFiles::Problem jsonFailure()
{
    return CloudFiles::Error{CloudFiles::Error::Kind::json, QStringLiteral("The relay's data isn't in the correct format")};
}

}  // namespace

QString CloudFiles::describe(const Problem& problem)
{
    if (const auto* failure = std::get_if<Failure>(&problem))
        return failure->message;
    // Problem has just two alternatives, so what is not a Failure is an Error; with a third added,
    // this std::get would throw for it.
    return std::get<Error>(problem).description;
}

std::optional<qint64> CloudFiles::chunkCount(qint64 size)
{
    // The second test keeps the rounding addition below from overflowing, which is undefined for
    // signed integers.
    if (size < 0 || size > std::numeric_limits<qint64>::max() - (chunkSize - 1))
        return std::nullopt;
    // An empty file still has one chunk. Otherwise this rounds up: 600,000 bytes give 1,199,999 /
    // 600,000 = 1, and 600,001 give 1,200,000 / 600,000 = 2.
    return size == 0 ? 1 : (size + chunkSize - 1) / chunkSize;
}

QUrl CloudFiles::roomURL(const QUrl& relay, const Seal::SymmetricKey& key)
{
    QUrl room = relay;
    // The path is taken and set back in encoded form, so escapes already in the relay's address
    // are not decoded or escaped twice. A relay path of "/a" becomes "/a/v1/rooms/<room>".
    QString path = relay.path(QUrl::FullyEncoded);
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    room.setPath(path + QStringLiteral("v1/rooms/") + RelayKeys::room(key), QUrl::StrictMode);
    return room;
}

CloudFiles::CloudFiles(QUrl room, Seal::SymmetricKey key, std::chrono::milliseconds timeout)
    : m_room(std::move(room))
    , m_key(std::move(key))
    , m_timeout(timeout)
{
}

QUrl CloudFiles::url(const QStringList& path) const
{
    QUrl url = m_room;
    QString full = m_room.path(QUrl::FullyEncoded);
    for (const QString& component : path) {
        if (!full.endsWith(QLatin1Char('/')))
            full += QLatin1Char('/');
        // Everything but letters, digits and "-._~" is escaped: an id from the relay stays one component.
        full += QString::fromLatin1(QUrl::toPercentEncoding(component));
    }
    url.setPath(full, QUrl::StrictMode);
    return url;
}

// Empty components are dropped, so a part is only meaningful together with an id: without one it
// would take the id's place in the path.
QStringList CloudFiles::blobPath(const QString& direction, const QString& id, const QString& part)
{
    QStringList path{QStringLiteral("blob"), direction};
    if (!id.isEmpty())
        path << id;
    if (!part.isEmpty())
        path << part;
    return path;
}

// Sealing and opening must build identical bytes, for example the label followed by "to-mac:id:0".
// Changing this format makes blobs already stored impossible to open.
QByteArray CloudFiles::associatedData(const QString& direction, const QString& id, const QString& part)
{
    return ProtocolLabels::bytes(ProtocolLabels::relayBlob).toByteArray()
        + (direction + QLatin1Char(':') + id + QLatin1Char(':') + part).toUtf8();
}

std::optional<QByteArray> CloudFiles::seal(QByteArrayView plaintext, const QString& direction, const QString& id,
                                           const QString& part) const
{
    return Seal::seal(m_key.bytes(), plaintext, associatedData(direction, id, part));
}

std::optional<QByteArray> CloudFiles::open(QByteArrayView blob, const QString& direction, const QString& id,
                                           const QString& part) const
{
    return Seal::open(m_key.bytes(), blob, associatedData(direction, id, part));
}

void CloudFiles::call(const QByteArray& method, const QStringList& path, const std::optional<QByteArray>& body,
                      qint64 answerLimit, const QObject* context, Done<QByteArray> done) const
{
    QNetworkRequest request(url(path));
    // When the timeout expires Qt aborts the reply with a cancelled error, which outcome() reports
    // as a transfer problem.
    request.setTransferTimeout(int(m_timeout.count()));
    QNetworkAccessManager& session = sharedSession();
    QNetworkReply* reply = nullptr;
    if (method == "GET" && !body)
        reply = session.get(request);
    else if (method == "DELETE" && !body)
        reply = session.deleteResource(request);
    else if (body)
        reply = session.sendCustomRequest(request, method, *body);
    else
        reply = session.sendCustomRequest(request, method);

    auto answer = std::make_shared<Answer>();
    const QPointer<const QObject> guard(context);
    // Remembered separately because a null guard alone cannot tell a context that was destroyed
    // from one that was never given.
    const bool hasContext = context != nullptr;
    const auto conclude = [reply, answer, guard, hasContext, done = std::move(done)] {
        // abort() emits finished(), which comes back here, so the flag keeps `done` from running
        // twice.
        if (std::exchange(answer->isConcluded, true))
            return;
        // Scheduled before the context check, so an abandoned reply is freed too, and deferred
        // because this runs inside the reply's own signals.
        reply->deleteLater();
        if (hasContext && !guard)
            return;
        Result<QByteArray> result = outcome(*reply, *answer);
        if (done)
            done(std::move(result));
    };
    // Nothing is done with what a relay answers to a PUT or a DELETE, so there the status decides as soon
    // as the answer passes the limit, and the rest is never read.
    const bool isBodyIgnored = method == "PUT" || method == "DELETE";
    // Drained as it arrives, so what the relay sends beyond the limit is never held.
    const auto take = [reply, answer, answerLimit, isBodyIgnored, conclude] {
        if (answer->isTooLarge || answer->isConcluded || !reply->isOpen())
            return;
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        // The announced length is 0 when the header is missing, so the bytes held and waiting are
        // counted as well. With a limit of 65,536, 60,000 held and 6,000 waiting make 66,000 and
        // stop the request.
        if (announced > answerLimit || answer->body.size() + reply->bytesAvailable() > answerLimit) {
            if (isBodyIgnored) {
                answer->body += reply->read(answerLimit - answer->body.size());
                // Must come before abort(), while the reply still carries the relay's status
                // without the cancelled error.
                conclude();
            } else {
                // Must be set before abort(), whose finished() signal concludes the request and
                // reads this flag.
                answer->isTooLarge = true;
                answer->body.clear();
            }
            reply->abort();
            return;
        }
        answer->body += reply->readAll();
    };
    // Checking as soon as the headers arrive lets an announced length over the limit end the
    // request before its body is read.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, take);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, take);
    QObject::connect(reply, &QNetworkReply::finished, reply, [take, conclude] {
        // Picks up bytes still buffered at the end, before the body is handed over.
        take();
        conclude();
    });
    // By the time destroyed() is emitted the guard is already null, so the finish caused by this
    // abort frees the reply without calling `done`.
    if (context)
        QObject::connect(context, &QObject::destroyed, reply, [reply] { reply->abort(); });
}

void CloudFiles::list(const QString& direction, const QObject* context, Done<QStringList> done) const
{
    call("GET", blobPath(direction), std::nullopt, smallAnswerLimit, context,
         [done = std::move(done)](Result<QByteArray> answer) {
             if (auto* problem = std::get_if<Problem>(&answer))
                 return done(std::move(*problem));
             std::optional<QStringList> files = CloudJson::listingFromJson(std::get<QByteArray>(answer));
             if (!files)
                 return done(jsonFailure());
             done(std::move(*files));
         });
}

void CloudFiles::manifest(const QString& id, const QString& direction, const QObject* context,
                          Done<Manifest> done) const
{
    // The handler holds a copy of the store, so the answer can still be opened if this object is
    // gone by then.
    call("GET", blobPath(direction, id, manifestPart), std::nullopt, smallAnswerLimit, context,
         [self = *this, id, direction, done = std::move(done)](Result<QByteArray> answer) {
             if (auto* problem = std::get_if<Problem>(&answer))
                 return done(std::move(*problem));
             // Opened under the id and direction that were asked for, so a manifest sealed for
             // another file is refused.
             const std::optional<QByteArray> plain = self.open(std::get<QByteArray>(answer), direction, id, manifestPart);
             if (!plain)
                 return done(openFailure());
             std::optional<Manifest> manifest = CloudJson::manifestFromJson(*plain);
             if (!manifest)
                 return done(jsonFailure());
             done(std::move(*manifest));
         });
}

void CloudFiles::chunk(qint64 index, const QString& id, const QString& direction, const QObject* context,
                       Done<QByteArray> done) const
{
    // The same decimal text names the chunk in the path and in its associated data, so a chunk
    // served under another index does not open.
    const QString part = QString::number(index);
    call("GET", blobPath(direction, id, part), std::nullopt, chunkAnswerLimit, context,
         [self = *this, id, direction, part, done = std::move(done)](Result<QByteArray> answer) {
             if (auto* problem = std::get_if<Problem>(&answer))
                 return done(std::move(*problem));
             std::optional<QByteArray> plain = self.open(std::get<QByteArray>(answer), direction, id, part);
             if (!plain)
                 return done(openFailure());
             done(std::move(*plain));
         });
}

void CloudFiles::remove(const QString& id, const QString& direction) const
{
    // With no context and an empty callback, nothing ties the request to a caller; call() frees
    // the reply when it finishes.
    call("DELETE", blobPath(direction, id), std::nullopt, smallAnswerLimit, nullptr, {});
}

CloudUpload* CloudFiles::upload(const QString& path, const QString& id, qint64 size, const QString& direction,
                                QObject* parent) const
{
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly)) {
        // A file that cannot be opened still yields an upload object, so the caller learns of the
        // failure through finished() and problem() as with any other.
        const Error error{Error::Kind::file, file->errorString()};
        return new CloudUpload(*this, nullptr, QFileInfo(path).fileName(), id, size, direction, error, parent);
    }
    // release() hands the open file to the upload, which owns it from here on.
    return new CloudUpload(*this, file.release(), QFileInfo(path).fileName(), id, size, direction, std::nullopt, parent);
}

CloudUpload* CloudFiles::upload(QIODevice* file, const QString& name, const QString& id, qint64 size,
                                const QString& direction, QObject* parent) const
{
    return new CloudUpload(*this, file, name, id, size, direction, std::nullopt, parent);
}

bool CloudFiles::selfCheck()
{
    const std::optional<Seal::SymmetricKey> key = Seal::SymmetricKey::random();
    if (!key)
        return false;
    const CloudFiles cloud(roomURL(QUrl(QStringLiteral("https://relay.invalid/")), *key), *key);
    const QString room = RelayKeys::room(*key);
    const std::optional<QByteArray> blob = cloud.seal("x", toMac, QStringLiteral("id"), QStringLiteral("0"));
    // Checks a 64-character room name at the end of the path, a one-byte blob grown by exactly the
    // seal's overhead, and a round trip back to the same byte.
    return room.size() == 64 && cloud.room().path().endsWith(QStringLiteral("/v1/rooms/") + room) && blob
        && blob->size() == 1 + Seal::overhead
        && cloud.open(*blob, toMac, QStringLiteral("id"), QStringLiteral("0")) == QByteArray("x");
}

}  // namespace kovra
