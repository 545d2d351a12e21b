/*
 * Turns the link's requests and replies into compact JSON and back. Writing starts from the
 * required fields and adds each optional one that holds a value. Reading parses the bytes into an
 * object, checks the required fields, then runs the optional ones through helpers that return a
 * Field; the record is built only if no helper reported a failure. A caller gets the whole record
 * or nothing, without word of which field was wrong.
 */
#include "link/LinkJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace kovra::LinkProtocol {

namespace {

// Every optional field reads as: absent (missing or null), a value, or a failure of the whole record.
template <class T>
using Field = std::optional<std::optional<T>>;

// Fills the outer optional with an empty inner one, which means absent but valid. Returning
// std::nullopt from a helper empties the outer one instead and fails the record, so the two must
// not be swapped.
template <class T>
Field<T> absent()
{
    return std::optional<T>();
}

// A key that is not in the object reads as undefined, and one written as null reads as null.
bool isMissing(const QJsonValue& value)
{
    return value.isUndefined() || value.isNull();
}

Field<QString> optionalString(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (isMissing(value))
        return absent<QString>();
    // The missing check has to come first: a missing value is no string either and would fail the
    // record here.
    if (!value.isString())
        return std::nullopt;
    return std::optional<QString>(value.toString());
}

Field<bool> optionalBool(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (isMissing(value))
        return absent<bool>();
    if (!value.isBool())
        return std::nullopt;
    return std::optional<bool>(value.toBool());
}

// Qt keeps integer literals exact and everything else as a double; toInteger answers its default for a
// fraction or a value outside 64 bits, so two different defaults expose a value that is no integer.
std::optional<qint64> integer(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    // 2.5 answers 0, then 1, and is refused; a real 0 answers 0 both times and passes.
    const qint64 first = value.toInteger(0);
    if (first != value.toInteger(1))
        return std::nullopt;
    return first;
}

Field<qint64> optionalInteger(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (isMissing(value))
        return absent<qint64>();
    std::optional<qint64> number = integer(value);
    if (!number)
        return std::nullopt;
    return std::optional<qint64>(*number);
}

// Standard alphabet, padded to a multiple of four, nothing else (no spaces, no line breaks).
Field<QByteArray> optionalData(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (isMissing(value))
        return absent<QByteArray>();
    if (!value.isString())
        return std::nullopt;
    // Characters outside ASCII become bytes that are not in the base64 alphabet, so the decoder
    // refuses them.
    const QByteArray text = value.toString().toUtf8();
    // Qt's decoder accepts text whose padding was left off, even when told to abort on errors, so
    // the length is checked here: "TQ==" passes, "TQ" does not. An empty string passes as data
    // that is present but empty.
    if (text.size() % 4 != 0)
        return std::nullopt;
    QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(text, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        return std::nullopt;
    return std::optional<QByteArray>(std::move(decoded.decoded));
}

// All three fields are required, and null does not count as a value for any of them.
std::optional<Offer> offerFrom(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue id = object.value(QLatin1String("id"));
    const QJsonValue name = object.value(QLatin1String("name"));
    const std::optional<qint64> size = integer(object.value(QLatin1String("size")));
    if (!id.isString() || !name.isString() || !size)
        return std::nullopt;
    return Offer{id.toString(), name.toString(), *size};
}

// One bad entry fails the whole list, and with it the record, so an offer never arrives with some
// files silently dropped. An empty array is a present, empty list.
Field<QList<Offer>> optionalFiles(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (isMissing(value))
        return absent<QList<Offer>>();
    if (!value.isArray())
        return std::nullopt;
    QList<Offer> files;
    for (const QJsonValue& item : value.toArray()) {
        std::optional<Offer> offer = offerFrom(item);
        if (!offer)
            return std::nullopt;
        files.append(std::move(*offer));
    }
    return std::optional<QList<Offer>>(std::move(files));
}

// Refuses valid JSON whose top level is not an object, such as an array. Empty input is a parse
// error, so it ends here too.
std::optional<QJsonObject> objectFrom(QByteArrayView json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

QJsonArray filesArray(const QList<Offer>& files)
{
    QJsonArray array;
    for (const Offer& offer : files)
        array.append(QJsonObject{{"id", offer.id}, {"name", offer.name}, {"size", offer.size}});
    return array;
}

QString base64(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

// Writes the optional fields that requests and replies share. The tests ask whether a value is
// present, not what it is: an empty text or an empty list is still written.
void putOptionals(QJsonObject& object, const std::optional<QString>& text, const std::optional<QByteArray>& data,
    const std::optional<QList<Offer>>& files, const std::optional<bool>& bulk)
{
    if (text)
        object.insert("text", *text);
    if (data)
        object.insert("data", base64(*data));
    if (files)
        object.insert("files", filesArray(*files));
    // A present `false` is written as false; only an absent flag leaves the key out.
    if (bulk)
        object.insert("bulk", *bulk);
}

// The output starts with '{', never with a zero byte, which lets a reader tell it from the framed
// form.
QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

}  // namespace

QByteArray toJson(const Request& request)
{
    QJsonObject object{{"id", request.id}, {"ts", request.ts}, {"type", request.type}};
    if (request.transfer)
        object.insert("transfer", *request.transfer);
    if (request.name)
        object.insert("name", *request.name);
    if (request.offset)
        object.insert("offset", *request.offset);
    if (request.total)
        object.insert("total", *request.total);
    putOptionals(object, request.text, request.data, request.files, request.bulk);
    return compact(object);
}

QByteArray toJson(const Reply& reply)
{
    QJsonObject object{{"re", reply.re}, {"ok", reply.ok}};
    if (reply.error)
        object.insert("error", *reply.error);
    putOptionals(object, reply.text, reply.data, reply.files, reply.bulk);
    return compact(object);
}

std::optional<qint64> integerFromJson(const QJsonValue& value)
{
    return integer(value);
}

// Required fields are checked by hand; for the optional ones, the helpers keep "absent" apart from
// "wrong".
std::optional<Request> requestFromJson(QByteArrayView json)
{
    const std::optional<QJsonObject> object = objectFrom(json);
    if (!object)
        return std::nullopt;
    const QJsonValue id = object->value(QLatin1String("id"));
    const QJsonValue ts = object->value(QLatin1String("ts"));
    const QJsonValue type = object->value(QLatin1String("type"));
    // `ts` may be any JSON number, fractions included, unlike `offset` and `total`, which must be
    // whole.
    if (!id.isString() || !ts.isDouble() || !type.isString())
        return std::nullopt;
    const auto text = optionalString(*object, "text");
    const auto transfer = optionalString(*object, "transfer");
    const auto name = optionalString(*object, "name");
    const auto offset = optionalInteger(*object, "offset");
    const auto total = optionalInteger(*object, "total");
    // `data` and `files` are not const, so that the std::move calls below really move; from a
    // const they would copy without a warning.
    auto data = optionalData(*object, "data");
    auto files = optionalFiles(*object, "files");
    const auto bulk = optionalBool(*object, "bulk");
    // Tests the outer optionals only: an absent field passes, a malformed one fails the record.
    if (!text || !transfer || !name || !offset || !total || !data || !files || !bulk)
        return std::nullopt;
    // Each `*` takes off the outer optional. The values follow the member order of Request; text,
    // transfer and name share one type, so a swap would still compile.
    return Request{id.toString(), ts.toDouble(), type.toString(), *text, *transfer, *name, *offset, *total,
        std::move(*data), std::move(*files), *bulk};
}

// Works as requestFromJson does. `ok` must be a real boolean: 1 or "true" fails the reply.
std::optional<Reply> replyFromJson(QByteArrayView json)
{
    const std::optional<QJsonObject> object = objectFrom(json);
    if (!object)
        return std::nullopt;
    const QJsonValue re = object->value(QLatin1String("re"));
    const QJsonValue ok = object->value(QLatin1String("ok"));
    if (!re.isString() || !ok.isBool())
        return std::nullopt;
    const auto text = optionalString(*object, "text");
    const auto error = optionalString(*object, "error");
    auto data = optionalData(*object, "data");
    auto files = optionalFiles(*object, "files");
    const auto bulk = optionalBool(*object, "bulk");
    if (!text || !error || !data || !files || !bulk)
        return std::nullopt;
    return Reply{re.toString(), ok.toBool(), *text, *error, std::move(*data), std::move(*files), *bulk};
}

}  // namespace kovra::LinkProtocol
