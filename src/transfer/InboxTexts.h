#pragma once

#include "transfer/FileInbox.h"

#include <QByteArray>
#include <QString>

#include <system_error>

// The inbox's refusals, word for word as the phone shows them, and the name of a transfer's partial file:
// shared by the inbox's sources and the bulk upload around it.
namespace kovra::InboxTexts {

inline const QString tooManyFiles = QStringLiteral("Send 1 to 50 files at a time");
inline const QString noFreeSpace = QStringLiteral("Not enough free space on this Mac");
inline const QString stillAsking = QStringLiteral("Your Mac is still asking about another transfer");
inline const QString badChunk = QStringLiteral("Bad file chunk");
inline const QString cancelledOnMac = QStringLiteral("Cancelled on the Mac");
inline const QString notAccepted = QStringLiteral("Not accepted on the Mac. Update KovraLink if it never asked.");
inline const QString transferExpired = QStringLiteral("Transfer expired. Send the file again.");
inline const QString couldNotCreate = QStringLiteral("Mac couldn't create the file");
inline const QString sizeChanged = QStringLiteral("File size changed");
inline const QString outOfOrder = QStringLiteral("Chunk out of order. Send the file again.");

inline FileInbox::FileError fileError(int code)
{
    return {code, QString::fromStdString(std::generic_category().message(code))};
}

// The hidden partial file of a transfer in the inbox's folder (the id is UUID text, checked by the caller).
inline QByteArray partialName(const QString& transfer)
{
    return "." + transfer.toUtf8() + ".part";
}

}  // namespace kovra::InboxTexts
