/*
 * Finds a widget's accessible element by name and presses it. The search goes depth first, so the
 * first visible match in tree order wins. pressAccessible acts on that match, then polls until the
 * element no longer reports itself pressed.
 */
#include "Accessible.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QPointer>
#include <QWidget>

#include "WaitFor.h"

namespace kovra::test {

namespace {

QAccessibleInterface* search(QAccessibleInterface* node, const QString& name, int depth)
{
    // The cap ends the descent after 65 levels, even if the tree loops back on itself.
    if (!node || depth > 64)
        return nullptr;
    // An invisible match is passed over, but its children are still searched.
    if (node->text(QAccessible::Name) == name && !node->state().invisible)
        return node;
    for (int i = 0; i < node->childCount(); ++i)
        if (QAccessibleInterface* found = search(node->child(i), name, depth + 1))
            return found;
    return nullptr;
}

}  // namespace

QAccessibleInterface* findAccessible(QWidget& root, const QString& name)
{
    return search(QAccessible::queryAccessibleInterface(&root), name, 0);
}

bool pressAccessible(QWidget& root, const QString& name)
{
    QAccessibleInterface* element = findAccessible(root, name);
    if (!element || !element->actionInterface())
        return false;
    QAccessibleActionInterface* actions = element->actionInterface();
    if (!actions->actionNames().contains(QAccessibleActionInterface::pressAction()))
        return false;
    // A button's press is an animated click: down now, released and clicked a moment later.
    const QPointer<QObject> target = element->object();
    actions->doAction(QAccessibleActionInterface::pressAction());
    return waitFor([&] {
        if (!target)
            return true;
        // The interface is queried again because the click may have destroyed the earlier one.
        QAccessibleInterface* now = QAccessible::queryAccessibleInterface(target);
        return !now || !now->state().pressed;
    });
}

}  // namespace kovra::test
