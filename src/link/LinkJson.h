#pragma once

#include "link/LinkProtocol.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonValue>

#include <optional>

// JSON of the link's records. Writing leaves absent fields out and writes bytes as padded standard base64.
// Reading is strict where the phone app is: a required field missing or of the wrong type, a fractional or
// out-of-range integer, or `data` that is not valid padded base64 fails the whole record; an optional field
// may be missing or null; unknown keys are ignored.
namespace kovra::LinkProtocol {

QByteArray toJson(const Request& request);
QByteArray toJson(const Reply& reply);

std::optional<Request> requestFromJson(QByteArrayView json);
std::optional<Reply> replyFromJson(QByteArrayView json);

// A JSON number that is an integer within 64 bits; nothing for a fraction, a value out of range or a
// value of another type. Every integer of the link's records is read this way.
std::optional<qint64> integerFromJson(const QJsonValue& value);

}  // namespace kovra::LinkProtocol
