#pragma once

#include "PhoneSocket.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// The phone's side of the bulk file stream, written apart from the program's: its own OpenSSL calls, the
// direction labels as literals, its own frame parsing. Blocking; run it off the main thread.
namespace kovra::test::PhoneStream {

inline constexpr qint64 chunkSize = 600'000;

// The two direction labels as the phone app has them.
QByteArray macToPhoneLabel();
QByteArray phoneToMacLabel();

// label ‖ transfer ‖ ":" ‖ index in decimal.
QByteArray associatedData(const QByteArray& label, const QString& transfer, qint64 index);

// One whole frame: 4-byte big-endian L, nonce, ciphertext, tag. A fresh random nonce unless one is given.
std::optional<QByteArray> sealFrame(const QByteArray& key, const QByteArray& label, const QString& transfer,
    qint64 index, const QByteArray& plain, const std::optional<QByteArray>& nonce = {});
// Opens a sealed box (a frame without its 4 length bytes).
std::optional<QByteArray> openBox(
    const QByteArray& key, const QByteArray& label, const QString& transfer, qint64 index, const QByteArray& box);

// Takes the file bytes of each frame as they arrive: the bytes, their count and their offset in the file.
using Sink = std::function<void(const char* bytes, qsizetype count, qint64 offset)>;

struct Download {
    bool complete = false;  // every byte up to the size arrived, each frame opened, then the Mac closed
    QString failure;        // why not, otherwise
    qint64 received = 0;    // file bytes received
    QList<quint32> lengths;  // L of every frame, in order
    QList<qint64> indexes;   // the index each frame opened under
};

// Reads the Mac's stream of `transfer` from `offset` to `size`: frames must carry L of at most 600,028 and
// open under indexes offset / chunkSize, +1, …; after the last byte the Mac must close the connection.
// `stopAfterFrames` (when set) makes the phone stop reading and close after that many frames.
Download download(PhoneSocket& socket, const QByteArray& key, const QString& transfer, qint64 offset, qint64 size,
    const Sink& sink, std::optional<int> stopAfterFrames = {});

// Fills `count` bytes of the file at `offset` into `out`.
using Source = std::function<void(char* out, qsizetype count, qint64 offset)>;

// Sends `total` bytes of the file from `source` as frames of up to chunkSize bytes, indexes from 0; false
// when a send failed (the Mac closed the connection).
bool upload(PhoneSocket& socket, const QByteArray& key, const QString& transfer, qint64 total, const Source& source);

// The `count` file bytes at `offset`, where they already are: sealed from there, without a copy.
using Bytes = std::function<const char*(qsizetype count, qint64 offset)>;

// As above, for a phone that has the file's bytes in memory: its sealing thread does nothing but seal.
bool upload(PhoneSocket& socket, const QByteArray& key, const QString& transfer, qint64 total, const Bytes& bytes);

}  // namespace kovra::test::PhoneStream
