/*
 * Converts manifests and listings between their structs and compact JSON. Both readers start from
 * objectFrom(), which accepts only a well-formed document with an object at its root, then check
 * each key they use and give up at the first that doesn't fit. They receive plain bytes: a
 * manifest has been opened by then, and a listing was never sealed.
 */
#include "link/CloudJson.h"

#include "link/LinkJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace kovra::CloudJson {

namespace {

std::optional<QJsonObject> objectFrom(QByteArrayView json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// QJsonObject::value() gives an undefined value for an absent key, so this covers both an absent
// key and an explicit null.
bool isMissing(const QJsonValue& value)
{
    return value.isUndefined() || value.isNull();
}

}  // namespace

QByteArray toJson(const CloudFiles::Manifest& manifest)
{
    QJsonObject object{
        {"name", manifest.name},
        {"size", manifest.size},
        {"chunks", manifest.chunks},
        {"ts", manifest.ts},
    };
    if (manifest.batch)
        object.insert("batch", *manifest.batch);
    if (manifest.count)
        object.insert("count", *manifest.count);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A manifest without "batch", or with "batch": null, is accepted with the field empty, but
// "batch": 5 rejects it all. The chunk count is not compared with the size here, so a caller can't
// assume that they agree.
std::optional<CloudFiles::Manifest> manifestFromJson(QByteArrayView json)
{
    const std::optional<QJsonObject> object = objectFrom(json);
    if (!object)
        return std::nullopt;
    const QJsonValue name = object->value(QLatin1String("name"));
    const std::optional<qint64> size = LinkProtocol::integerFromJson(object->value(QLatin1String("size")));
    const std::optional<qint64> chunks = LinkProtocol::integerFromJson(object->value(QLatin1String("chunks")));
    const QJsonValue ts = object->value(QLatin1String("ts"));
    if (!name.isString() || !size || !chunks || !ts.isDouble())
        return std::nullopt;
    CloudFiles::Manifest manifest{name.toString(), *size, *chunks, ts.toDouble(), std::nullopt, std::nullopt};

    const QJsonValue batch = object->value(QLatin1String("batch"));
    if (!isMissing(batch)) {
        if (!batch.isString())
            return std::nullopt;
        manifest.batch = batch.toString();
    }
    const QJsonValue count = object->value(QLatin1String("count"));
    if (!isMissing(count)) {
        // An empty result here means a value that was present but not a whole number, since absent
        // ones were filtered out above.
        manifest.count = LinkProtocol::integerFromJson(count);
        if (!manifest.count)
            return std::nullopt;
    }
    return manifest;
}

std::optional<QStringList> listingFromJson(QByteArrayView json)
{
    const std::optional<QJsonObject> object = objectFrom(json);
    if (!object)
        return std::nullopt;
    const QJsonValue files = object->value(QLatin1String("files"));
    if (!files.isArray())
        return std::nullopt;
    QStringList ids;
    const QJsonArray array = files.toArray();
    ids.reserve(array.size());
    for (const QJsonValue& id : array) {
        // One entry that isn't a string discards the whole listing, so callers never act on part
        // of it. An empty array is valid and gives an empty list.
        if (!id.isString())
            return std::nullopt;
        ids.append(id.toString());
    }
    return ids;
}

QByteArray listingToJson(const QStringList& files)
{
    return QJsonDocument(QJsonObject{{"files", QJsonArray::fromStringList(files)}}).toJson(QJsonDocument::Compact);
}

}  // namespace kovra::CloudJson
