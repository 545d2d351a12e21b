#pragma once

#include "link/LinkProtocol.h"
#include "phone/PhoneLink.h"

#include "FakePhone.h"
#include "FileTestHelpers.h"

#include <QByteArray>
#include <QColor>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

// What the phone-link tests share whichever way they reach the link: test content, the phone's view of an
// offer list, and a phone paired over TCP with a running link.
namespace kovra::test {

// A small square PNG of one colour.
QByteArray pngBytes(int side, const QColor& colour);

// Empty when zbarimg can read the QR code back, else why not.
QString missingZbar();

// Files as an "announce" request lists them.
QJsonArray offers(const QList<LinkProtocol::Offer>& files);

// A link for a test: a free loopback port, no advertisement, the given settings and wait for the user.
PhoneLink::Options loopbackLinkOptions(Settings* settings, std::chrono::milliseconds questionTimeout);

// A phone that scanned the link's QR code and dials its loopback port.
FakePhone pairedPhone(const PhoneLink& link);

// The phone's calls block: they run on a thread of their own while the main loop goes on.
std::optional<PhoneReply> sendOffMainThread(FakePhone& phone, const QJsonObject& request,
                                            const std::optional<QByteArray>& raw = {});

// Sends a whole file in 600,000-byte chunks, the bigger ones in the framed form as the phone does, an empty
// file as one empty chunk; false, with the failure added, at the first chunk the Mac refuses.
bool sendFileInChunks(FakePhone& phone, const QString& transfer, const QByteArray& bytes);

}  // namespace kovra::test
