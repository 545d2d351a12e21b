#pragma once

#include "link/CloudFiles.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QStringList>

#include <optional>

// JSON of the relay store's records, read as strictly as the link's: a required key missing or of the
// wrong type, or an integer that is fractional or out of 64 bits, fails the whole record; an optional key
// may be missing or null; unknown keys are ignored. Pure functions of the bytes.
namespace kovra::CloudJson {

// Absent `batch` and `count` are left out.
QByteArray toJson(const CloudFiles::Manifest& manifest);
std::optional<CloudFiles::Manifest> manifestFromJson(QByteArrayView json);

// A listing: an object whose "files" is a list of strings.
std::optional<QStringList> listingFromJson(QByteArrayView json);
QByteArray listingToJson(const QStringList& files);

}  // namespace kovra::CloudJson
