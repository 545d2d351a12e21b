#include "FakePhone.h"
#include "ScreenGrab.h"
#include "Services.h"

#include <QFile>
#include <QImage>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>

// Helpers for looking at the running program by eye (scripts/notch-screenshots), not tests: each runs only
// when asked for by name, with --gtest_also_run_disabled_tests.
namespace kovra {
namespace {

// Saves what the screen shows to the PNG file named in KOVRA_SCREENSHOT: the part KOVRA_SCREENSHOT_AREA
// says ("x,y,width,height"; else all of it), enlarged KOVRA_SCREENSHOT_ZOOM times (whole pixels, no
// smoothing, so edges can be judged).
TEST(VisualCheck, DISABLED_SaveScreen)
{
    const QString path = qEnvironmentVariable("KOVRA_SCREENSHOT");
    if (path.isEmpty())
        GTEST_SKIP() << "KOVRA_SCREENSHOT names the file to write";
    KOVRA_REQUIRE(test::missingDisplay());
    QRect area;
    const QStringList numbers = qEnvironmentVariable("KOVRA_SCREENSHOT_AREA").split(QLatin1Char(','));
    if (numbers.size() == 4)
        area = QRect(numbers[0].toInt(), numbers[1].toInt(), numbers[2].toInt(), numbers[3].toInt());
    QImage screen = test::grabScreen(area);
    ASSERT_FALSE(screen.isNull());
    const int zoom = std::clamp(qEnvironmentVariableIntValue("KOVRA_SCREENSHOT_ZOOM"), 1, 16);
    if (zoom > 1)
        screen = screen.scaled(screen.size() * zoom, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    ASSERT_TRUE(screen.save(path, "PNG")) << path.toStdString();
}

// Plays a paired phone that sends the Mac some text: the running program shows a notice for it. The link
// key is read from the file named in KOVRA_PHONE_KEY; the program listens on 127.0.0.1, port 47823.
TEST(VisualCheck, DISABLED_PhoneSendsText)
{
    const QString keyPath = qEnvironmentVariable("KOVRA_PHONE_KEY");
    if (keyPath.isEmpty())
        GTEST_SKIP() << "KOVRA_PHONE_KEY names the program's link key file";
    QFile file(keyPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << keyPath.toStdString();
    test::FakePhone phone(47823);
    phone.setLinkKey(file.readAll());
    const std::optional<test::PhoneReply> reply = phone.send({{"type", "push"}, {"text", "from the phone"}});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->json.value("ok").toBool(), true);
}

}  // namespace
}  // namespace kovra
