/*
 * Uploads one file as a chain of requests, each started by the answer to the one before.
 * sendChunk() reads, seals and sends a chunk and calls itself again until the last is stored, then
 * sendManifest() describes the file, so a manifest is sent only once its chunks have been
 * accepted. Every ending, good or bad, goes through finish(). The file is read strictly forward,
 * so the order of the chunks matters.
 */
#include "link/CloudUpload.h"

#include "link/CloudJson.h"

#include <QDateTime>
#include <QFileDevice>
#include <QIODevice>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace kovra {

namespace {

const QString fileChanged = QStringLiteral("The file changed while uploading");
const QString cancelled = QStringLiteral("The upload was cancelled");

}  // namespace

CloudUpload::CloudUpload(CloudFiles cloud, QIODevice* file, QString name, QString id, qint64 size, QString direction,
                         std::optional<CloudFiles::Problem> problem, QObject* parent)
    : QObject(parent)
    , m_cloud(std::move(cloud))
    , m_file(file)
    , m_name(std::move(name))
    , m_id(std::move(id))
    , m_size(size)
    , m_direction(std::move(direction))
{
    const std::optional<qint64> chunks = CloudFiles::chunkCount(size);
    // The first problem found is kept: one passed in by the caller, then a missing file, then a
    // size that can't be split into chunks.
    if (!problem && !m_file)
        problem = CloudFiles::Error{CloudFiles::Error::Kind::file, QStringLiteral("No file to upload")};
    if (!problem && !chunks)
        problem = CloudFiles::Failure{fileChanged};
    m_chunks = chunks.value_or(0);
    // Even a failure known already waits for the event loop, so the creator has time to connect to
    // finished().
    QTimer::singleShot(0, this, [this, problem = std::move(problem)] {
        if (problem)
            finish(problem);
        else
            sendChunk();
    });
}

CloudUpload::~CloudUpload() = default;

// Only sets a flag, which is read before the next chunk or the manifest. A request already under
// way is not interrupted.
void CloudUpload::cancel()
{
    m_cancelled = true;
}

bool CloudUpload::stopIfCancelled()
{
    if (!m_cancelled)
        return false;
    finish(CloudFiles::Error{CloudFiles::Error::Kind::cancelled, cancelled});
    return true;
}

void CloudUpload::sendChunk()
{
    if (stopIfCancelled())
        return;
    // The last chunk takes what is left: for 1,300,000 bytes, chunk 2 wants min(1,300,000 -
    // 1,200,000, 600,000) = 100,000. An empty file wants 0 bytes and sends one sealed empty chunk.
    const qint64 wanted = std::min(m_size - m_next * CloudFiles::chunkSize, CloudFiles::chunkSize);
    QByteArray bytes = m_file->read(wanted);
    // Checked before the length, so a read error is reported as such and not as a changed file.
    // Devices other than files have no such error code and rely on the length alone.
    if (const auto* device = qobject_cast<QFileDevice*>(m_file.get()); device && device->error() != QFileDevice::NoError) {
        finish(CloudFiles::Error{CloudFiles::Error::Kind::file, device->errorString()});
        return;
    }
    if (bytes.size() != wanted) {
        finish(CloudFiles::Failure{fileChanged});
        return;
    }
    const QString part = QString::number(m_next);
    std::optional<QByteArray> sealed = m_cloud.seal(bytes, m_direction, m_id, part);
    bytes = QByteArray();  // one chunk and its sealed copy, no more
    if (!sealed) {
        finish(CloudFiles::Error{CloudFiles::Error::Kind::crypto, QStringLiteral("The chunk could not be sealed")});
        return;
    }
    // Passing the job as context drops the request and its callback if the job is destroyed first,
    // so the captured `this` stays valid.
    m_cloud.call("PUT", CloudFiles::blobPath(m_direction, m_id, part), std::move(*sealed), CloudFiles::smallAnswerLimit, this,
                 [this](CloudFiles::Result<QByteArray> result) {
                     if (auto* problem = std::get_if<CloudFiles::Problem>(&result)) {
                         finish(std::move(*problem));
                         return;
                     }
                     // Counted only after the relay has accepted the chunk.
                     if (++m_next < m_chunks)
                         sendChunk();
                     else
                         sendManifest();
                 });
}

void CloudUpload::sendManifest()
{
    const CloudFiles::Manifest manifest{
        m_name, m_size, m_chunks, double(QDateTime::currentMSecsSinceEpoch()), std::nullopt, std::nullopt};
    if (stopIfCancelled())
        return;
    std::optional<QByteArray> sealed = m_cloud.seal(CloudJson::toJson(manifest), m_direction, m_id, CloudFiles::manifestPart);
    if (!sealed) {
        finish(CloudFiles::Error{CloudFiles::Error::Kind::crypto, QStringLiteral("The manifest could not be sealed")});
        return;
    }
    m_cloud.call("PUT", CloudFiles::blobPath(m_direction, m_id, CloudFiles::manifestPart), std::move(*sealed), CloudFiles::smallAnswerLimit, this,
                 [this](CloudFiles::Result<QByteArray> result) {
                     if (auto* problem = std::get_if<CloudFiles::Problem>(&result))
                         finish(std::move(*problem));
                     else
                         finish(std::nullopt);
                 });
}

// Runs its body once, so finished() is emitted at most once. The problem is stored and the file
// released before the signal, which lets its receivers read the final state; an empty problem
// means success.
void CloudUpload::finish(std::optional<CloudFiles::Problem> problem)
{
    if (m_finished)
        return;
    m_finished = true;
    m_problem = std::move(problem);
    m_file.reset();
    emit finished();
}

}  // namespace kovra
