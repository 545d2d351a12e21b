/*
 * Puts into words the question that a phone's pairing request or file offer raises. Both texts
 * test the pairing code first, so a prompt that has one never mentions its files. For an offer,
 * the title gives the total size and the summary names the files.
 */
#include "link/IncomingPrompt.h"

#include "core/ByteCountFormatter.h"

#include <limits>

namespace kovra {

namespace {

const QString dot = QStringLiteral(" \u00B7 ");

// Compares with `most - offer.size`, since `total + offer.size` could overflow before any check
// caught it.
qint64 totalSize(const QList<LinkProtocol::Offer>& files)
{
    constexpr qint64 most = std::numeric_limits<qint64>::max();
    qint64 total = 0;
    for (const LinkProtocol::Offer& offer : files) {
        // Sizes come from the phone: hold the sum at the largest value instead of overflowing.
        if (offer.size > 0 && total > most - offer.size)
            return most;
        total += offer.size;
    }
    return total;
}

}  // namespace

QString IncomingPrompt::title() const
{
    if (pairCode)
        return QStringLiteral("A phone wants to pair") + dot + QStringLiteral("code ") + *pairCode;
    const QString size = formatByteCount(totalSize(files));
    if (files.size() == 1)
        return QStringLiteral("Your phone wants to send a file") + dot + size;
    return QStringLiteral("Your phone wants to send ") + QString::number(files.size()) + QStringLiteral(" files") + dot
        + size;
}

QString IncomingPrompt::summary() const
{
    if (pairCode)
        return QStringLiteral("Accept only if your phone shows the same code.");
    QStringList names;
    for (qsizetype i = 0; i < files.size() && i < 3; ++i)
        names << files[i].name;
    QString text = names.join(QStringLiteral(", "));
    // Five files a to e read "a, b, c and 2 more"; exactly three get no suffix.
    if (files.size() > 3)
        text += QStringLiteral(" and ") + QString::number(files.size() - 3) + QStringLiteral(" more");
    return text;
}

}  // namespace kovra
