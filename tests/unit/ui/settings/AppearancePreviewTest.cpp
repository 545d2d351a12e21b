#include "core/Settings.h"
#include "core/SettingsKey.h"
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

    // Leaving and coming back within the delay: the first closure opens it.
    moveTo(onNotch());
    leave();
    moveTo(onNotch());
    EXPECT_TRUE(test::waitFor([&] { return preview->isOpen(); }));
}

TEST_F(AppearancePreviewTest, BlurAndOpacityChangeWhatShowsThroughTheNotch)
{
    const auto notchPixels = [&] {
        QImage image(preview->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        // Over black, as over the window's dark backdrop.
        preview->render(&image, {}, {}, QWidget::DrawChildren);
        // Two neighbouring stripes under the closed notch, above the caption.
        const int stripe = preview->width() / AppearancePreview::kStripes;
        const int x = preview->width() / 2;
        return std::pair{qGray(image.pixel(x - stripe / 2 - 1, 5)), qGray(image.pixel(x + stripe / 2 + 1, 5))};
    };
    store.setValue(SettingsKey::opacity, 0.3);
    store.setValue(SettingsKey::blur, false);
    const auto [left, right] = notchPixels();
    // Without blur the stripes show through clearly.
    EXPECT_GT(std::abs(left - right), 25);
    store.setValue(SettingsKey::blur, true);
    const auto [blurredLeft, blurredRight] = notchPixels();
    EXPECT_LE(std::abs(blurredLeft - blurredRight), 2);
    store.setValue(SettingsKey::opacity, 1.0);
    const auto [opaqueLeft, opaqueRight] = notchPixels();
    EXPECT_LE(opaqueLeft, 2);
    EXPECT_LE(opaqueRight, 2);
}

}  // namespace
}  // namespace kovra
