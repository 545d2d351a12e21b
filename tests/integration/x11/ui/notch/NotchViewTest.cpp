#include "app/NotchPanel.h"
#include "model/Monitor.h"
#include "ui/notch/NotchView.h"

#include "FakeCompositor.h"
#include "NotchUnderTest.h"
#include "QuietMonitor.h"
#include "ScreenGrab.h"
#include "Services.h"
#include "SteppedAnimations.h"
#include "WaitFor.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

namespace kovra {
namespace {

using namespace std::chrono_literals;

// The panel's top left on the test's 1920 x 1080 screen, and the part of it a frame is read from.
const QPoint kPanelOrigin(550, 0);
const QRect kFrameArea(0, 0, 820, 300);
// How far the shadow reaches beyond the outline it is cast from.
constexpr int kShadowReach = 12;

// One frame of the notch as the user sees it over a white desktop, with the outline drawn at that moment.
struct Frame {
    QImage seen;        // RGB, what the screen shows
    QImage raw;         // the window's own premultiplied pixels (with a compositing manager only)
    QImage coverage;    // Alpha8: how much of each pixel the outline covers
    QRectF rect;        // the shape's rectangle
    NotchShape shape;
};

int grey(const QImage& image, int x, int y)
{
    return qGray(image.pixel(x, y));
}

// How much of the pixel at (x, y) the outline covers, 0-255.
int covered(const QImage& coverage, int x, int y)
{
    return coverage.constScanLine(y)[x];
}

// Whether the outline covers any of the pixels within one pixel of (x, y): its antialiased edge and what
// is clipped to the shape's pixels may reach that far, no further.
bool nearShape(const QImage& coverage, int x, int y)
{
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const QPoint p(x + dx, y + dy);
            if (coverage.rect().contains(p) && covered(coverage, p.x(), p.y()) > 0)
                return true;
        }
    return false;
}

// The program on the test's Xvfb over a white window, with or without a compositing manager, the animations
// stepped by hand so each frame of a mode change can be read off the X server.
class NotchViewX11Test : public ::testing::TestWithParam<bool> {
protected:
    bool withCompositor() const { return GetParam(); }

    void SetUp() override
    {
        KOVRA_REQUIRE(test::missingDisplay());
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        AppDelegateOptions options;
        options.monitor = test::quietMonitorOptions();
        app = std::make_unique<test::NotchUnderTest>(std::move(options));
        ASSERT_TRUE(app->probe().isConnected());
        below = app->probe().createWindowBelow(QRect(0, 0, 1920, 1080));
        ASSERT_TRUE(app->launch());
        panelWindow = xcb_window_t(app->delegate().panel().winId());
        if (withCompositor()) {
            compositor.emplace();
            ASSERT_TRUE(compositor->owns());
            ASSERT_TRUE(test::waitFor([&] { return !app->delegate().panel().isCutToShape(); }, 3s));
        }
        ASSERT_TRUE(app->settle(NotchMode::collapsed));
    }

    void TearDown() override
    {
        animations.reset();
        if (app && below != XCB_WINDOW_NONE)
            app->probe().destroyWindow(below);
        compositor.reset();
        app.reset();
    }

    // Moves the animations on by `ms`, lets the panel paint the new frame and reads it back.
    Frame frameAfter(int ms)
    {
        animations->step(ms);
        // The new frame is painted from posted update requests; send them all, then wait for the server.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
        test::X11Probe::syncQt();
        Frame frame;
        const NotchView* view = app->view();
        frame.rect = view->shapeRect().translated(view->pos());
        frame.shape = view->look().shape;
        frame.coverage = QImage(kFrameArea.size(), QImage::Format_Alpha8);
        frame.coverage.fill(0);
        QPainter painter(&frame.coverage);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(view->shapePath().translated(view->pos()), Qt::black);
        painter.end();
        if (withCompositor()) {
            // A compositing manager blends the window's pixels over what lies below: white here.
            frame.raw = test::grabWindowPixels(panelWindow).copy(kFrameArea);
            frame.seen = QImage(frame.raw.size(), QImage::Format_RGB32);
            for (int y = 0; y < frame.raw.height(); ++y)
                for (int x = 0; x < frame.raw.width(); ++x) {
                    const QRgb p = frame.raw.pixel(x, y);
                    const int under = 255 - qAlpha(p);
                    frame.seen.setPixel(x, y, qRgb(qRed(p) + under, qGreen(p) + under, qBlue(p) + under));
                }
        } else {
            frame.seen = test::grabScreen(kFrameArea.translated(kPanelOrigin));
        }
        return frame;
    }

    // Nothing drawn inside the shape shows outside it: without a compositing manager the screen shows the
    // desktop there; with one, the window holds nothing there but the black of the shadow.
    void expectNothingOutsideTheShape(const Frame& frame)
    {
        int strays = 0;
        QPoint first;
        for (int y = 0; y < frame.seen.height(); ++y)
            for (int x = 0; x < frame.seen.width(); ++x) {
                if (nearShape(frame.coverage, x, y))
                    continue;
                const bool stray = withCompositor()
                    ? (frame.raw.pixel(x, y) & 0x00FFFFFF) != 0
                    : frame.seen.pixel(x, y) != qRgb(255, 255, 255);
                if (stray && strays++ == 0)
                    first = QPoint(x, y);
            }
        EXPECT_EQ(strays, 0) << "first at " << first.x() << "," << first.y() << ": "
                             << qPrintable(QColor(frame.seen.pixel(first)).name());
    }

    // Beside the flares of the top corners the screen is as dark as it is beside the straight side further
    // down, no darker: the shadow runs along the side and nothing gathers at the top.
    void expectNoSmudgeBesideTheTopCorners(const Frame& frame)
    {
        const double t = frame.shape.topRadius;
        const double b = frame.shape.bottomRadius;
        // Halfway down the straight part of the side.
        const int reference = int(std::lround((t + frame.rect.bottom() - b) / 2));
        if (reference < t + 2)
            return;
        int smudges = 0;
        QPoint first;
        const int left = int(std::floor(frame.rect.left()));
        const int right = int(std::ceil(frame.rect.right()));
        for (int y = 0; y <= int(std::ceil(t)) + 2; ++y) {
            for (int d = -kShadowReach - 4; d <= int(std::ceil(t)); ++d) {
                for (const int x : {left + d, right - 1 - d}) {
                    if (!frame.seen.rect().contains(x, y) || nearShape(frame.coverage, x, y)
                        || nearShape(frame.coverage, x, reference))
                        continue;
                    if (std::abs(grey(frame.seen, x, y) - grey(frame.seen, x, reference)) > 3 && smudges++ == 0)
                        first = QPoint(x, y);
                }
            }
        }
        EXPECT_EQ(smudges, 0) << "first at " << first.x() << "," << first.y() << ": "
                              << grey(frame.seen, first.x(), first.y()) << " against "
                              << grey(frame.seen, first.x(), reference) << " at y " << reference;
    }

    // Below the middle of the bottom edge the screen lightens steadily from the shape to the desktop: one
    // edge, no second, lighter band between the shape and its shadow.
    void expectOneRimAtTheBottom(const Frame& frame)
    {
        const int x = int(frame.rect.center().x());
        int y = int(frame.rect.center().y());
        while (y < frame.coverage.height() && covered(frame.coverage, x, y) > 0)
            ++y;
        const int last = std::min(frame.seen.height() - 1, y + 2 * kShadowReach + 8);
        int lightest = grey(frame.seen, x, y);
        for (int row = y; row <= last; ++row) {
            const int level = grey(frame.seen, x, row);
            EXPECT_GE(level, lightest - 2) << "at y " << row << " below the edge at " << y;
            lightest = std::max(lightest, level);
        }
        EXPECT_EQ(grey(frame.seen, x, last), 255);
    }

    void expectFrameInShape(const Frame& frame, const QString& name)
    {
        ASSERT_FALSE(frame.seen.isNull());
        test::NotchUnderTest::keep(frame.seen, name);
        expectNothingOutsideTheShape(frame);
        expectNoSmudgeBesideTheTopCorners(frame);
        expectOneRimAtTheBottom(frame);
    }

    std::unique_ptr<test::NotchUnderTest> app;
    std::optional<test::FakeCompositor> compositor;
    std::unique_ptr<test::SteppedAnimations> animations;
    xcb_window_t below = XCB_WINDOW_NONE;
    xcb_window_t panelWindow = XCB_WINDOW_NONE;
};

TEST_P(NotchViewX11Test, EveryFrameOfOpeningAndClosingStaysInsideTheShape)
{
    // Milliseconds since the mode changed; the shape moves for 180 and the content fades in for 330.
    const int times[] = {16, 40, 70, 100, 140, 175, 400};
    const char* const variant = withCompositor() ? "composited" : "bare";
    animations = std::make_unique<test::SteppedAnimations>();

    app->probe().movePointer(QPoint(960, 10));
    ASSERT_TRUE(test::waitFor([&] { return app->monitor().mode() == NotchMode::open; }, 5s));
    int now = 0;
    for (const int at : times) {
        SCOPED_TRACE("opening, " + std::to_string(at) + " ms");
        const Frame frame = frameAfter(at - now);
        now = at;
        expectFrameInShape(frame, QStringLiteral("%1-opening-%2").arg(variant).arg(at));
    }
    ASSERT_FALSE(app->view()->isAnimating());
    {
        // At rest the desktop shows right beside the flares; below, the shadow lies under the bottom edge.
        const Frame open = frameAfter(0);
        const int left = int(open.rect.left());
        const int right = int(open.rect.right());
        for (int y = 0; y <= 14; ++y)
            for (int d = 1; d <= kShadowReach + 4; ++d) {
                SCOPED_TRACE(y);
                EXPECT_EQ(open.seen.pixel(left - d, y), qRgb(255, 255, 255)) << left - d;
                EXPECT_EQ(open.seen.pixel(right - 1 + d, y), qRgb(255, 255, 255)) << right - 1 + d;
            }
        const int belowEdge = int(std::ceil(open.rect.bottom()));
        if (withCompositor()) {
            EXPECT_LT(grey(open.seen, int(open.rect.center().x()), belowEdge), 215);
        } else {
            EXPECT_EQ(grey(open.seen, int(open.rect.center().x()), belowEdge), 255);
        }
    }

    app->probe().movePointer(QPoint(960, 800));
    ASSERT_TRUE(test::waitFor([&] { return app->monitor().mode() == NotchMode::collapsed; }, 5s));
    now = 0;
    for (const int at : times) {
        SCOPED_TRACE("closing, " + std::to_string(at) + " ms");
        const Frame frame = frameAfter(at - now);
        now = at;
        expectFrameInShape(frame, QStringLiteral("%1-closing-%2").arg(variant).arg(at));
    }
    EXPECT_FALSE(app->view()->isAnimating());
}

INSTANTIATE_TEST_SUITE_P(Compositing, NotchViewX11Test, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "WithACompositingManager" : "WithoutACompositingManager";
                         });

}  // namespace
}  // namespace kovra
