/*
 * Sets up a link and a paired phone for tests and passes requests between them.
 * loopbackLinkOptions() configures the link, pairedPhone() takes port and key from it, and
 * sendFileInChunks() sends a file's pieces through sendOffMainThread(), waiting for each reply
 * before the next piece. The other helpers build images and offer lists.
 */
#include "LinkFixture.h"

#include "MainLoop.h"

#include <QBuffer>
#include <QImage>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace kovra::test {

QByteArray pngBytes(int side, const QColor& colour)
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QString missingZbar()
{
    return QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty()
        ? QStringLiteral("zbarimg (zbar-tools) is not installed")
        : QString();
}

QJsonArray offers(const QList<LinkProtocol::Offer>& files)
{
    QJsonArray array;
    for (const LinkProtocol::Offer& offer : files)
        array.append(QJsonObject{{"id", offer.id}, {"name", offer.name}, {"size", offer.size}});
    return array;
}

PhoneLink::Options loopbackLinkOptions(Settings* settings, std::chrono::milliseconds questionTimeout)
{
    PhoneLink::Options options;
    // Port 0 lets the system pick a free one; pairedPhone() reads the real one from link.port().
    options.port = 0;
    options.settings = settings;
    options.server.advertise = false;
    options.questionTimeout = questionTimeout;
    return options;
}

FakePhone pairedPhone(const PhoneLink& link)
{
    FakePhone phone(link.port());
    const std::optional<QByteArray> key = FakePhone::keyFromPairingLink(link.pairingLink());
    // EXPECT does not stop the test, so on failure the phone is still returned, without a key.
    EXPECT_TRUE(key) << link.pairingLink().toStdString();
    if (key)
        phone.setLinkKey(*key);
    return phone;
}

std::optional<PhoneReply> sendOffMainThread(FakePhone& phone, const QJsonObject& request,
                                            const std::optional<QByteArray>& raw)
{
    // phone.send() blocks, so a link that answers on the main thread could not reply if it ran
    // there.
    return offMainThread([&] { return phone.send(request, raw); });
}

bool sendFileInChunks(FakePhone& phone, const QString& transfer, const QByteArray& bytes)
{
    // 600,500 bytes go as 600,000 at offset 0, passed raw, then 500 at offset 600,000, as base64
    // in the JSON. An empty file still sends one chunk, since offset 0 is let through.
    for (qint64 offset = 0; offset < bytes.size() || offset == 0; offset += 600'000) {
        const QByteArray piece = bytes.mid(offset, 600'000);
        QJsonObject request{{"type", "file"}, {"transfer", transfer}, {"offset", offset}, {"total", bytes.size()}};
        std::optional<PhoneReply> reply;
        if (piece.size() > 1000) {
            reply = sendOffMainThread(phone, request, piece);
        } else {
            request.insert("data", QString::fromLatin1(piece.toBase64()));
            reply = sendOffMainThread(phone, request);
        }
        if (!reply || !reply->json.value("ok").toBool()) {
            ADD_FAILURE() << "chunk at " << offset << ": "
                          << (reply ? reply->json.value("error").toString().toStdString() : "no reply");
            return false;
        }
        if (bytes.isEmpty())
            break;
    }
    return true;
}

}  // namespace kovra::test
