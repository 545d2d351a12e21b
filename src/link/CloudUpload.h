#pragma once

#include "link/CloudFiles.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QIODevice;

namespace kovra {

// One file going up to the relay: its chunks one after another, in index order, then its manifest, so a
// reader that finds the manifest can expect every chunk. It holds one chunk and its sealed copy at a time.
// Starts when control returns to the event loop; lives on the thread that made it.
class CloudUpload : public QObject {
    Q_OBJECT
public:
    // `file` is open for reading and becomes the upload's; null with `problem` set: an upload that
    // ends at once with that problem (the file could not be opened).
    CloudUpload(CloudFiles cloud, QIODevice* file, QString name, QString id, qint64 size, QString direction,
                std::optional<CloudFiles::Problem> problem = {}, QObject* parent = nullptr);
    ~CloudUpload() override;

    // Stops the upload before its next chunk or its manifest; a request under way is let finish.
    void cancel();
    bool isCancelled() const { return m_cancelled; }
    bool isFinished() const { return m_finished; }
    // Once finished: nothing when every blob went up, else why not.
    const std::optional<CloudFiles::Problem>& problem() const { return m_problem; }

    const QString& id() const { return m_id; }

signals:
    // Emitted once, when the upload ended for whatever reason; the file is closed by then.
    void finished();

private:
    void sendChunk();
    void sendManifest();
    void finish(std::optional<CloudFiles::Problem> problem);
    bool stopIfCancelled();

    CloudFiles m_cloud;
    std::unique_ptr<QIODevice> m_file;
    QString m_name;
    QString m_id;
    qint64 m_size = 0;
    QString m_direction;
    qint64 m_chunks = 0;
    qint64 m_next = 0;
    bool m_cancelled = false;
    bool m_finished = false;
    std::optional<CloudFiles::Problem> m_problem;
};

}  // namespace kovra
