/*
 * Exercises the round button through its sizes, its rendered pixels, its clicks and its accessible
 * texts. Colours are measured by rendering over black, where a translucent white fill turns into a
 * known grey. The last test needs a real active window, because it follows the focus from a text
 * field to the button and checks that only the move by Tab draws the ring.
 */
#include "ui/looks/CircleButton.h"

#include "ui/looks/KeyboardFocus.h"

#include "Render.h"
#include "WaitFor.h"

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <cmath>

namespace kovra {
namespace {

using test::greyAt;
using test::renderOnBlack;

// The icon follows the exact diameter, for example 26 * 0.45 = 11.7, while the widget is a square
// with its side rounded up to whole pixels.
TEST(CircleButtonTest, IconIsDrawnAt45PercentOfTheDiameter)
{
    struct Case {
        qreal diameter;
        qreal iconPixels;
    };
    for (const Case& c : {Case{26, 11.7}, Case{34, 15.3}, Case{36, 16.2}, Case{20, 9.0}}) {
        SCOPED_TRACE(c.diameter);
        CircleButton button(QStringLiteral("Home"), QStringLiteral("house.fill"), false, c.diameter);
        EXPECT_NEAR(button.iconPixelSize(), c.iconPixels, 1e-9);
        EXPECT_EQ(button.size(), QSize(int(std::ceil(c.diameter)), int(std::ceil(c.diameter))));
    }
}

// A point inside the circle but clear of the glyph: the background shows there unmixed.
const QPoint kBackgroundPoint(5, 13);

TEST(CircleButtonTest, InactiveBrightensWhilePressedAndActiveStaysTheSame)
{
    CircleButton inactive(QStringLiteral("Stats"), QStringLiteral("gauge.with.dots.needle.33percent"), false, 26);
    const int resting = greyAt(renderOnBlack(inactive), kBackgroundPoint);
    inactive.setDown(true);
    const int pressed = greyAt(renderOnBlack(inactive), kBackgroundPoint);
    // The two levels are about 30.6 and 63.8, far enough apart for a tolerance of 2.
    EXPECT_NEAR(resting, 0.12 * 255, 2);
    EXPECT_NEAR(pressed, 0.25 * 255, 2);

    CircleButton active(QStringLiteral("Home"), QStringLiteral("house.fill"), true, 26);
    const QImage restingImage = renderOnBlack(active);
    active.setDown(true);
    const QImage pressedImage = renderOnBlack(active);
    EXPECT_EQ(greyAt(restingImage, kBackgroundPoint), 255);
    // Whole images are compared, so neither the circle nor the symbol on it may change when an
    // active button is pressed.
    EXPECT_EQ(restingImage, pressedImage);
}

TEST(CircleButtonTest, SymbolIsBlackWhenActiveAndWhiteOtherwise)
{
    for (bool isActive : {true, false}) {
        SCOPED_TRACE(isActive);
        CircleButton button(QStringLiteral("Play"), QStringLiteral("play.fill"), isActive, 34);
        const QImage image = renderOnBlack(button);
        const QColor background = button.backgroundColor();
        // Black inside the white circle, or white inside the grey one.
        const int symbolGrey = isActive ? 0 : 255;
        int symbolPixels = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                // The circle has its centre at (17, 17) and a radius of 17. Staying within 12 of
                // the centre, measured from the middle of each pixel, keeps out the smoothed rim
                // and the black corners, which would otherwise count as a black symbol. Pixel (0,
                // 0) is about 23.3 away and is left out.
                const bool isWellInside = QLineF(QPointF(x + 0.5, y + 0.5), QPointF(17, 17)).length() < 12;
                // Only exact black or white counts, so the blended pixels along the symbol's edges
                // are left out.
                symbolPixels += isWellInside && greyAt(image, {x, y}) == symbolGrey;
            }
        }
        EXPECT_GT(symbolPixels, 15) << "symbol in " << (isActive ? "black" : "white");
        EXPECT_EQ(button.foregroundColor(), isActive ? QColor(Qt::black) : QColor(Qt::white));
        // The active circle is opaque; the inactive one lets what lies behind it show through.
        EXPECT_EQ(background.alphaF() == 1.0f, isActive);
    }
}

TEST(CircleButtonTest, OnlyTheCircleTakesClicks)
{
    CircleButton button(QStringLiteral("Quit"), QStringLiteral("power"), false, 26);
    int clicked = 0;
    QObject::connect(&button, &QAbstractButton::clicked, [&clicked] { ++clicked; });
    struct Case {
        const char* name;
        QPoint point;
        bool isHit;
    };
    // The circle has radius 13 around (13, 13). The corner points lie about 17 and 15.6 from that
    // centre, so outside, and the left edge point lies 12 away, just inside.
    const Case cases[] = {
        {"top-left corner of the square", {1, 1}, false},
        {"bottom-right corner of the square", {24, 24}, false},
        {"centre", {13, 13}, true},
        {"just inside the left edge", {1, 13}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clicked = 0;
        test::click(button, c.point);
        EXPECT_EQ(clicked, c.isHit ? 1 : 0);
    }
}

TEST(CircleButtonTest, TitleIsTheAccessibleNameAndTooltipIsTheHelp)
{
    // Qt buttons take an ampersand in their text as a shortcut mark and strip it from the
    // accessible name. The title holds a file name, so it has to come through whole.
    CircleButton button(QStringLiteral("Send a&b.pdf to phone"), QStringLiteral("iphone"), true, 20);
    button.setToolTip(QStringLiteral("Send only this file to the phone"));
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&button);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Button);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Send a&b.pdf to phone"));
    EXPECT_EQ(accessible->text(QAccessible::Description), QStringLiteral("Send only this file to the phone"));

    // The interface fetched earlier is asked again, so a new title must show up without a new
    // query.
    button.setTitle(QStringLiteral("Pause"));
    EXPECT_EQ(button.text(), QStringLiteral("Pause"));
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Pause"));
}

TEST(CircleButtonTest, UnknownSymbolLeavesAnEmptyCircle)
{
    CircleButton button(QStringLiteral("Odd"), QStringLiteral("no.such.symbol"), false, 26);
    const QImage image = renderOnBlack(button);
    // The centre is where a symbol would be drawn; it must show the same grey as the resting fill.
    EXPECT_NEAR(greyAt(image, {13, 13}), 0.12 * 255, 2);
}

TEST(CircleButtonTest, ShowsItsFocusRingOnlyWhenTheKeyboardTookItThere)
{
    QWidget window;
    auto* field = new QLineEdit(&window);
    auto* button = new CircleButton(QStringLiteral("Stats"), QStringLiteral("gauge.with.dots.needle.33percent"),
                                    false, 26, &window);
    auto* row = new QHBoxLayout(&window);
    row->addWidget(field);
    row->addWidget(button);
    window.show();
    window.activateWindow();
    // A widget has focus only while its window is active, and the window system may activate it
    // some time after the request.
    ASSERT_TRUE(test::waitFor([&] { return window.isActiveWindow(); }));
    field->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(field->hasFocus());

    // A click presses the button without taking the focus from the field.
    const QPointF centre = QRectF(button->rect()).center();
    QMouseEvent press(QEvent::MouseButtonPress, centre, button->mapToGlobal(centre), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, centre, button->mapToGlobal(centre), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    int clicks = 0;
    QObject::connect(button, &QAbstractButton::clicked, [&] { ++clicks; });
    QApplication::sendEvent(button, &press);
    QApplication::sendEvent(button, &release);
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(field->hasFocus());
    EXPECT_FALSE(showsKeyboardFocus(*button));
    // Kept as the picture without a ring, to compare with the one taken after Tab.
    const QImage unfocused = test::renderOnBlack(*button);

    // Tab moves the focus to it: now it is marked.
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    // The field does not use Tab itself, so Qt passes the focus to the next widget in creation
    // order, which is the button.
    QApplication::sendEvent(field, &tab);
    ASSERT_TRUE(button->hasFocus());
    EXPECT_TRUE(showsKeyboardFocus(*button));
    EXPECT_NE(test::renderOnBlack(*button), unfocused);

    // Focus handed out by other means is no keyboard focus.
    field->setFocus(Qt::MouseFocusReason);
    // Qt sets this attribute on the window when the keyboard moves the focus, and the Tab above
    // has set it. It is cleared here so that the next focus change is not taken for the
    // keyboard's.
    window.setAttribute(Qt::WA_KeyboardFocusChange, false);
    button->setFocus(Qt::OtherFocusReason);
    EXPECT_FALSE(showsKeyboardFocus(*button));
}

}  // namespace
}  // namespace kovra
