#pragma once

#include "link/LinkProtocol.h"
#include "link/PhoneServer.h"
#include "transfer/FileInbox.h"
#include "transfer/FileOutbox.h"
#include "transfer/LiveTransferBoard.h"
#include "transfer/SaveJobs.h"
#include "transfer/StreamControl.h"

#include <QString>

#include <chrono>
#include <functional>
#include <variant>

namespace kovra {

// The phone link's side of the bulk stream: the checks of the "stream-get" and "stream-put" requests, and
// the jobs they leave for the connection after the reply. Each job runs FileStream on the connection's
// thread; everything it changes (the outbox, the inbox, the transfer board) is changed here, on the main
// thread, from the stream's queued calls. Owned by the coordinator next to the inbox, outbox and board
// it is given, which must outlive it.
class StreamJobs {
public:
    using Clock = std::chrono::steady_clock;
    // What the server runs with the connection once the request's reply was written.
    using Job = PhoneServer::Continuation;
    // The job, or the error text of the request's reply.
    using Started = std::variant<Job, QString>;

    struct Hooks {
        // A file from the phone was saved; its path.
        std::function<void(const QString& path)> receivedFile;
    };

    StreamJobs(FileInbox& inbox, FileOutbox& outbox, LiveTransferBoard& board, SaveJobs& saves, Hooks hooks = {});

    // "stream-get": the offered file `transfer` from `offset` (a multiple of the chunk size) to the phone.
    Started get(const LinkProtocol::Request& request, QByteArrayView key, Clock::time_point now);
    // "stream-put": `total` bytes of an accepted file from the phone, ended by a final sealed reply once
    // the file is in place (after its copy, when its folder is on another filesystem).
    Started put(const LinkProtocol::Request& request, QByteArrayView key, Clock::time_point now);

    // The user cancelled `transfer` on the Mac (call it after the outbox or inbox forgot it): its streams
    // stop before their next chunk; an upload ends with "Cancelled on the Mac".
    void cancel(const QString& transfer);
    // The offer `transfer` left the outbox: a stream sending it stops before its next chunk.
    void withdraw(const QString& transfer);
    // The link was applied again (new inbox and outbox): every stream stops.
    void stopAll();

    bool isStreaming(const QString& transfer) const { return m_streams.isStreaming(transfer); }
    int running() const { return m_streams.running(); }

private:
    FileInbox& m_inbox;
    FileOutbox& m_outbox;
    LiveTransferBoard& m_board;
    SaveJobs& m_saves;
    Hooks m_hooks;
    StreamRegistry m_streams;
};

}  // namespace kovra
