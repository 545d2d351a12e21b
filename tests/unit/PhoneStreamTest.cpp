#include "PhoneStream.h"

#include "KnownAnswers.h"

#include <gtest/gtest.h>

// The test phone's stream frames are checked against the known answers on their own, so that a mistake it
// shares with the program cannot make both look right.
namespace kovra::test {
namespace {

TEST(PhoneStreamTest, FramesMatchTheKnownAnswers)
{
    const QString transfer = QString::fromLatin1(known::streamTransfer);
    EXPECT_EQ(PhoneStream::associatedData(PhoneStream::macToPhoneLabel(), transfer, 7),
        "KLSTREAM>3F2504E0-4F89-11D3-9A0C-0305E82C3301:7");
    const auto phoneFrame = PhoneStream::sealFrame(known::linkKey(), PhoneStream::phoneToMacLabel(), transfer, 0,
        "from the phone", known::streamNonce());
    ASSERT_TRUE(phoneFrame);
    EXPECT_EQ(phoneFrame->toHex(), known::phoneFrameIndex0().toHex());

    EXPECT_EQ(PhoneStream::openBox(known::linkKey(), PhoneStream::macToPhoneLabel(), transfer, 7,
                  known::macFrameIndex7().mid(4)),
        QByteArray("hello, phone"));
    EXPECT_FALSE(PhoneStream::openBox(known::linkKey(), PhoneStream::macToPhoneLabel(), transfer, 8,
        known::macFrameIndex7().mid(4)));
}

}  // namespace
}  // namespace kovra::test
