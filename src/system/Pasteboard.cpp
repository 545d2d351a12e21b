/*
 * Answers lookups in a finished clipboard read by a linear search of its fetched pairs, where the
 * first entry for a type wins.
 */
#include "system/Pasteboard.h"

namespace kovra {

bool PasteboardSnapshot::wasAsked(const QString& type) const
{
    for (const auto& [asked, bytes] : fetched)
        if (asked == type)
            return true;
    return false;
}

QByteArray PasteboardSnapshot::data(const QString& type) const
{
    for (const auto& [asked, bytes] : fetched)
        if (asked == type)
            return bytes;
    return {};
}

std::optional<QString> PasteboardSnapshot::text() const
{
    // A type asked for but delivered without bytes gives an empty string, not an absent one.
    if (!wasAsked(PasteboardType::plainText))
        return std::nullopt;
    return QString::fromUtf8(data(PasteboardType::plainText));
}

}  // namespace kovra
