#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The phone link's wire records. Plain values; JSON reading and writing, sealing and the request check
// live beside them in this namespace.
namespace kovra::LinkProtocol {

// A file offered in either direction. `id` is UUID text; equal when all three fields are equal.
struct Offer {
    QString id;
    QString name;
    qint64 size = 0;

    friend bool operator==(const Offer&, const Offer&) = default;
};

// What the phone sends.
struct Request {
    QString id;
    double ts = 0;  // milliseconds since 1970-01-01 UTC, as the phone made it
    QString type;
    std::optional<QString> text;
    std::optional<QString> transfer;
    std::optional<QString> name;
    std::optional<qint64> offset;
    std::optional<qint64> total;
    std::optional<QByteArray> data;
    std::optional<QList<Offer>> files;
    std::optional<bool> bulk;
};

// What a request handler returns; with `re` it becomes the Reply.
struct Outcome {
    bool ok = false;
    std::optional<QString> text;
    std::optional<QString> error;
    std::optional<QByteArray> data;
    std::optional<QList<Offer>> files;
    std::optional<bool> bulk;
};

// What the Mac answers.
struct Reply {
    QString re;
    bool ok = false;
    std::optional<QString> text;
    std::optional<QString> error;
    std::optional<QByteArray> data;
    std::optional<QList<Offer>> files;
    std::optional<bool> bulk;
};

}  // namespace kovra::LinkProtocol
