/*
 * Checks which parts of a widget tree Qt reports to assistive technology after accessibility::hide
 * and accessibility::setRole. The tests read a container through its QAccessible interface and
 * compare the result with the widgets put in. They vary the order of calls, since a part may be
 * hidden before it changes parent or after its container's element was made.
 */
#include "ui/looks/AccessibleElement.h"

#include <QAccessible>
#include <QFrame>
#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace kovra {
namespace {

// Besides collecting the children, this checks that indexOfChild agrees with child(i). With the
// middle one of three parts hidden, the third must answer to index 1, not 2.
QList<QObject*> accessibleChildren(QWidget& widget)
{
    QList<QObject*> children;
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(&widget);
    for (int i = 0; i < element->childCount(); ++i) {
        children << element->child(i)->object();
        EXPECT_EQ(element->indexOfChild(element->child(i)), i);
    }
    return children;
}

TEST(AccessibleElementTest, AHiddenPartIsLeftOutOfItsContainerWhichKeepsItsRole)
{
    struct Case {
        const char* name;
        std::function<QWidget*()> make;
        QAccessible::Role role;
    };
    const Case cases[] = {
        {"plain widget", [] { return new QWidget; }, QAccessible::Client},
        {"frame", [] { return new QFrame; }, QAccessible::Border},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QWidget> container(c.make());
        auto* title = new QLabel(QStringLiteral("Song"), container.get());
        auto* picture = new QWidget(container.get());
        auto* button = new QWidget(container.get());
        accessibility::hide(*picture);
        EXPECT_TRUE(accessibility::isHidden(*picture));
        EXPECT_FALSE(accessibility::isHidden(*title));
        EXPECT_EQ(accessibleChildren(*container), (QList<QObject*>{title, button}));
        EXPECT_EQ(QAccessible::queryAccessibleInterface(container.get())->role(), c.role);
        // The hidden part can still be asked for an interface of its own, but its container must
        // not count it as a child.
        EXPECT_EQ(QAccessible::queryAccessibleInterface(container.get())->indexOfChild(
                      QAccessible::queryAccessibleInterface(picture)),
                  -1);
    }
}

TEST(AccessibleElementTest, APartHiddenBeforeItMovesIsHiddenInItsNewContainer)
{
    QWidget first;
    QWidget second;
    auto* picture = new QWidget(&first);
    accessibility::hide(*picture);
    // The mark has to travel with the part; a list kept by the first container would be lost here.
    picture->setParent(&second);
    auto* other = new QWidget(&second);
    EXPECT_EQ(accessibleChildren(second), QList<QObject*>{other});
}

TEST(AccessibleElementTest, AnElementMadeBeforeThePartWasHiddenIsMadeAnew)
{
    // With assistive technology on, Qt makes elements as widgets are built, before any part is hidden.
    QWidget container;
    auto* picture = new QWidget(&container);
    // The count is not used: the call makes Qt create and cache the container's element, which
    // hide then has to replace.
    QAccessible::queryAccessibleInterface(&container)->childCount();
    accessibility::hide(*picture);
    EXPECT_TRUE(accessibleChildren(container).isEmpty());

    QWidget image;
    QAccessible::queryAccessibleInterface(&image)->role();
    accessibility::setRole(image, QAccessible::Graphic);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&image)->role(), QAccessible::Graphic);
}

}  // namespace
}  // namespace kovra
