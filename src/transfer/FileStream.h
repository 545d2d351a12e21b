#pragma once

#include "link/Peer.h"
#include "transfer/FileOutbox.h"
#include "transfer/ReceivedFiles.h"
#include "transfer/StreamControl.h"

#include <QByteArrayView>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// A file's bytes as a bulk stream on the connection of the "stream-get" or "stream-put" request, after its
// reply: one sealed frame per 600,000-byte chunk, no JSON, no base64 (see StreamFrames). The stream runs
// on the calling thread, which is the connection's own (the server's continuation), never the main
// thread; it reaches the main thread only through its StreamControl, with queued calls, and looks at the
// control's stop request before every chunk.
namespace kovra::FileStream {

inline const QString lostConnection = QStringLiteral("The connection to the phone was lost");
inline const QString badData = QStringLiteral("Bad data from the phone");
inline const QString badChunk = QStringLiteral("Bad file chunk");

// Runs on the main thread with the bytes done so far: after the first and the last chunk, and at most
// about ten times a second in between.
using Progress = std::function<void(qint64 position)>;

// The offered file to send, as FileOutbox::source gave it.
struct Outgoing {
    QString transfer;
    QString path;
    FileOutbox::FileIdentity identity;
    qint64 offset = 0;  // a multiple of the chunk size
    qint64 size = 0;
};

// How a send ended (the phone learns nothing of it but the connection closing).
enum class SendEnd { finished, notOpened, stopped, shortRead, sealFailed, writeFailed };

// Mac to phone: the file from `offset` to `size`, frame indexes from offset / chunkSize. Blocks until the
// stream ends, then closes the peer, always. Logs one throughput line when the file was opened.
SendEnd send(const std::shared_ptr<Peer>& peer, QByteArrayView key, const Outgoing& file,
    const std::shared_ptr<StreamControl>& control, const Progress& progress);

// Runs on the main thread once the upload ended: no error when every byte is in the file, else the
// text for the phone. It owns the peer from then on and must end the connection, normally with reply().
using Done = std::function<void(const std::optional<QString>& error)>;

// Phone to Mac: `total` bytes into the open partial file `file` at their offsets. Blocks until every
// byte arrived or the upload failed, closes the file, then queues `done`. Never closes the peer itself.
void receive(const std::shared_ptr<Peer>& peer, QByteArrayView key, const QString& transfer, qint64 total,
    ReceivedFiles::Descriptor file, const std::shared_ptr<StreamControl>& control, const Progress& progress,
    Done done);

// The final sealed reply of an upload (`re` = the request's id, `ok` = no error, `error`), sealed on the
// calling thread and written on a thread of its own, which then closes the peer: the main thread never
// waits for the network.
void reply(const std::shared_ptr<Peer>& peer, QByteArrayView key, const QString& requestId,
    const std::optional<QString>& error);

// "Mac file error: " and the system's description of errno `code`.
QString fileErrorText(int code);

}  // namespace kovra::FileStream
