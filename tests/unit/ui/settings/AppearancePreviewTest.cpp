#include "core/Settings.h"
#include "core/SettingsKey.h"
#include "ui/looks/VisualEffectView.h"
#include "ui/settings/AppearancePreview.h"

#include "WaitFor.h"

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kovra {
namespace {

class AppearancePreviewTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    Settings store{dir.filePath("KovraMonitor.conf")};
    std::unique_ptr<AppearancePreview> preview;

    void SetUp() override
    {
        SettingsKey::registerDefaults(store);
        preview = std::make_unique<AppearancePreview>(store);
        preview->resize(440, AppearancePreview::kHeight);
        preview->show();
    }

    void moveTo(const QPointF& at)
    {
        QMouseEvent move(QEvent::MouseMove, at, preview->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(preview.get(), &move);
    }
    void leave()
    {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(preview.get(), &leave);
    }
    QPointF onNotch() const { return {220, 10}; }
};

TEST_F(AppearancePreviewTest, OpensAfterTheHoverDelayAndClosesOnLeaving)
{
    store.setValue(SettingsKey::hoverDelay, 0.0);
    EXPECT_EQ(preview->notchRect().size(), AppearancePreview::kClosedSize);
    moveTo({10, 90});
    EXPECT_FALSE(preview->isHovering());
    moveTo(onNotch());
    EXPECT_TRUE(preview->isHovering());
    ASSERT_TRUE(test::waitFor([&] { return preview->isOpen(); }));
    EXPECT_EQ(preview->notchText(), "Open");
    ASSERT_TRUE(test::waitFor([&] { return preview->notchRect().size() == AppearancePreview::kOpenSize; }));

    leave();
    EXPECT_FALSE(preview->isOpen());
    EXPECT_EQ(preview->notchText(), "Hover me");
    EXPECT_TRUE(test::waitFor([&] { return preview->notchRect().size() == AppearancePreview::kClosedSize; }));
}

TEST_F(AppearancePreviewTest, LeavingBeforeTheDelayKeepsItClosed)
{
    store.setValue(SettingsKey::hoverDelay, 0.2);
    moveTo(onNotch());
    leave();
    // Well past the delay: the closure ran and found the pointer gone.
    test::waitFor([] { return false; }, std::chrono::milliseconds(600));
    EXPECT_FALSE(preview->isOpen());
}

TEST_F(AppearancePreviewTest, LeavingAndComingBackWithinTheDelayLetsTheFirstClosureOpenIt)
{
    store.setValue(SettingsKey::hoverDelay, 0.2);
    moveTo(onNotch());
    leave();
    // Back before the first closure could run; a delay of an hour from now on means only that closure,
    // scheduled 0.2 s after the first entry, can open it within the wait.
    store.setValue(SettingsKey::hoverDelay, 3600.0);
    moveTo(onNotch());
    EXPECT_FALSE(preview->isOpen());
    EXPECT_TRUE(test::waitFor([&] { return preview->isOpen(); }, std::chrono::seconds(5)));
}

TEST_F(AppearancePreviewTest, TheMockNotchCoversWhatIsBehindAsTheNotchDoes)
{
    // The settings window is translucent: read how much of what lies behind it each pixel covers.
    const auto coverUnderNotch = [&] {
        QImage image(preview->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        preview->render(&image, {}, {}, QWidget::DrawChildren);
        // A light stripe under the closed notch, above its text.
        const int stripe = preview->width() / AppearancePreview::kStripes;
        const int x = preview->width() / 2 - stripe / 2 - 1;
        return qAlpha(image.pixel(x, 5)) / 255.0;
    };
    struct Case {
        const char* name;
        double opacity;
        bool blur;
        double cover;
    };
    // Black at the opacity, over the backdrop's tint when blurred (a tint without a blurring compositor,
    // as here), over the stripe.
    const double tint = VisualEffectView::kUnblurredTint;
    const double stripe = 0.35;
    const Case cases[] = {
        {"no blur", 0.3, false, 0.3 + stripe * 0.7},
        {"blur", 0.3, true, 0.3 + tint * 0.7 + stripe * (1 - 0.3) * (1 - tint)},
        {"opaque", 1.0, true, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store.setValue(SettingsKey::opacity, c.opacity);
        store.setValue(SettingsKey::blur, c.blur);
        EXPECT_NEAR(coverUnderNotch(), c.cover, 0.02);
    }
}

}  // namespace
}  // namespace kovra
