#pragma once

#include "core/Settings.h"
#include "phone/PhoneLink.h"

#include "FakePasteboard.h"
#include "FakePhone.h"
#include "FileTestHelpers.h"
#include "LinkFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

namespace kovra::test {

// A coordinator of its own for each test: key and received files in a temporary folder, a free port, no
// Bonjour, a fake clipboard, and callbacks that record what the link told the model. Requests are sealed
// and replies opened by FakePhone, the phone's independent implementation, and handed to the link
// directly: what the server would do with them on the main thread.
class PhoneLinkFixture : public ::testing::Test {
protected:
    QTemporaryDir dir;
    Settings store{dir.filePath(QStringLiteral("KovraMonitor.conf"))};
    std::shared_ptr<FakePasteboard> pasteboard = std::make_shared<FakePasteboard>();
    std::unique_ptr<PhoneLink> link;
    FakePhone phone{0};

    QStringList pushed;
    QStringList receivedFiles;
    QStringList fetchedNames;
    QStringList notices;
    QList<std::optional<IncomingPrompt>> asked;
    PhoneLink::LatestText latest{std::nullopt, QStringLiteral("Nothing copied on the Mac yet")};

    QString keyFolder() const { return dir.filePath(QStringLiteral("support")); }
    QString inboxFolder() const { return dir.filePath(QStringLiteral("Downloads/KovraLink")); }

    PhoneLink::Options options(std::chrono::milliseconds questionTimeout = std::chrono::seconds(60)) const
    {
        PhoneLink::Options options = loopbackLinkOptions(const_cast<Settings*>(&store), questionTimeout);
        options.keyFolder = keyFolder();
        options.inboxFolder = inboxFolder();
        options.pasteboard = pasteboard;
        options.productNameFile = dir.filePath(QStringLiteral("product_name"));
        options.interfaces = [] {
            return QList<NetworkInterface>{
                {QStringLiteral("lo"), false, {{QHostAddress(QStringLiteral("127.0.0.1")), 8}}},
                {QStringLiteral("eth0"), true,
                 {{QHostAddress(QStringLiteral("fe80::1%eth0")), 64}, {QHostAddress(QStringLiteral("192.168.7.9")), 24}}},
            };
        };
        return options;
    }

    void makeLink(std::chrono::milliseconds questionTimeout = std::chrono::seconds(60))
    {
        link = std::make_unique<PhoneLink>(options(questionTimeout));
        link->latestText = [this] { return latest; };
        link->receive = [this](const QString& text) { pushed << text; };
        link->receivedFile = [this](const QString& path) { receivedFiles << path; };
        link->phoneFetched = [this](const QString& name) { fetchedNames << name; };
        link->notice = [this](const QString& text) { notices << text; };
        link->ask = [this](const std::optional<IncomingPrompt>& prompt) { asked << prompt; };
    }

    void SetUp() override { makeLink(); }
    void TearDown() override { link.reset(); }

    // Turns the link on and gives the phone the key, as scanning the QR code does.
    void turnOn()
    {
        link->apply(true);
        const std::optional<QByteArray> key = FakePhone::keyFromPairingLink(link->pairingLink());
        ASSERT_TRUE(key) << link->pairingLink().toStdString();
        phone.setLinkKey(*key);
    }

    Seal::SymmetricKey linkKey() const { return *Seal::SymmetricKey::fromBytes(phone.linkKey()); }

    // One sealed request straight into the link; the opened reply, or nothing for no reply.
    std::optional<PhoneReply> send(QJsonObject request, const std::optional<QByteArray>& raw = {},
                                   std::optional<PhoneServer::Reply>* whole = nullptr)
    {
        if (!request.contains(QStringLiteral("id")))
            request.insert(QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces));
        if (!request.contains(QStringLiteral("ts")))
            request.insert(QStringLiteral("ts"), FakePhone::nowMs());
        const std::optional<QByteArray> payload = phone.seal(request, raw);
        EXPECT_TRUE(payload);
        if (!payload)
            return std::nullopt;
        std::optional<PhoneServer::Reply> reply = link->respondDirect(*payload, linkKey());
        if (whole)
            *whole = reply;
        if (!reply)
            return std::nullopt;
        std::optional<PhoneReply> opened = phone.open(reply->frame);
        EXPECT_TRUE(opened) << "the reply did not open";
        return opened;
    }

    // A pairing frame straight into the link; the reply object, or nothing.
    std::optional<QJsonObject> pairMessage(const QJsonObject& message)
    {
        const std::optional<PhoneServer::Reply> reply =
            link->respondDirect(FakePhone::pairingFrame(message), linkKey());
        if (!reply)
            return std::nullopt;
        const QJsonDocument document = QJsonDocument::fromJson(reply->frame);
        return document.isObject() ? std::optional(document.object()) : std::nullopt;
    }

    // hello and reveal: the Mac now asks the user. The session id, or empty.
    QString startPairing(const PhonePairingKey& key)
    {
        const std::optional<QJsonObject> hello = pairMessage({{"t", "hello"}, {"c", key.commitment()}});
        if (!hello || !hello->value("s").isString())
            return {};
        const QString session = hello->value("s").toString();
        const std::optional<QJsonObject> revealed = pairMessage(
            {{"t", "reveal"}, {"s", session}, {"a", QString::fromLatin1(key.publicKey().toBase64())}});
        if (!revealed || revealed->value("ok") != QJsonValue(true))
            return {};
        return session;
    }

    // The poll's "st": "wait", "yes" or "no"; empty when there was no reply.
    QString poll(const QString& session)
    {
        const std::optional<QJsonObject> reply = pairMessage({{"t", "poll"}, {"s", session}});
        return reply ? reply->value("st").toString() : QString();
    }

    // Announces a batch; the consent the Mac answered.
    QString announce(const QString& batch, const QList<LinkProtocol::Offer>& files)
    {
        const std::optional<PhoneReply> reply =
            send({{"type", "announce"}, {"transfer", batch}, {"files", offers(files)}});
        return reply ? reply->json.value("text").toString() : QString();
    }

    std::optional<PhoneReply> sendChunk(const QString& transfer, qint64 offset, qint64 total, const QByteArray& data)
    {
        return send({{"type", "file"},
                     {"transfer", transfer},
                     {"offset", offset},
                     {"total", total},
                     {"data", QString::fromLatin1(data.toBase64())}});
    }

    QString macFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(test::writeFile(path, bytes));
        return path;
    }

    // Offers a file of `size` patterned bytes; its offer id.
    QString offered(const QString& name, qint64 size, QByteArray* bytes = nullptr)
    {
        QByteArray content(size, Qt::Uninitialized);
        for (qint64 i = 0; i < size; ++i)
            content[i] = char((i * 7 + i / 251) & 0xff);
        if (bytes)
            *bytes = content;
        EXPECT_EQ(link->offer(macFile(name, content)), "Ready for your phone. Tap Get from Mac.");
        return link->outbox().offers().isEmpty() ? QString() : link->outbox().offers().last().offer.id;
    }

    // A batch the user accepted; its files.
    QList<LinkProtocol::Offer> accepted(const QList<qint64>& sizes)
    {
        QList<LinkProtocol::Offer> files;
        for (qsizetype i = 0; i < sizes.size(); ++i)
            files.append({test::newId(), QStringLiteral("photo-%1.jpg").arg(i + 1), sizes[i]});
        const QString batch = test::newId();
        EXPECT_EQ(announce(batch, files), "waiting");
        const std::optional<IncomingPrompt> prompt = lastAsked();
        EXPECT_TRUE(prompt);
        if (prompt)
            link->decide(*prompt, true);
        return files;
    }

    std::optional<IncomingPrompt> lastAsked() const { return asked.isEmpty() ? std::nullopt : asked.last(); }
};

}  // namespace kovra::test
