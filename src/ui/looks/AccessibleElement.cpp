#include "ui/looks/AccessibleElement.h"

#include <QAccessibleWidget>
#include <QEvent>
#include <QWidget>

namespace kovra::accessibility {
namespace {

const char* const kRole = "kovraAccessibleRole";
// On a hidden part, and on the container it is hidden from.
const char* const kHidden = "kovraAccessibleHidden";
const char* const kHidesParts = "kovraAccessibleHidesParts";

// Qt's plain element for a widget, with the role asked for and its hidden parts left out of its children.
class ElementAccessible : public QAccessibleWidget {
public:
    using QAccessibleWidget::QAccessibleWidget;

    QAccessible::Role role() const override
    {
        const QVariant asked = widget()->property(kRole);
        return asked.isValid() ? QAccessible::Role(asked.toInt()) : QAccessibleWidget::role();
    }

    int childCount() const override { return int(shownParts().size()); }

    QAccessibleInterface* child(int index) const override
    {
        const QList<QWidget*> parts = shownParts();
        return index >= 0 && index < parts.size() ? QAccessible::queryAccessibleInterface(parts.at(index)) : nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (!child || !child->object() || !child->object()->isWidgetType())
            return -1;
        return int(shownParts().indexOf(static_cast<QWidget*>(child->object())));
    }

private:
    QList<QWidget*> shownParts() const
    {
        QList<QWidget*> parts;
        for (QObject* object : widget()->children()) {
            auto* part = qobject_cast<QWidget*>(object);
            if (part && !part->isWindow() && !isHidden(*part))
                parts << part;
        }
        return parts;
    }
};

// Asked for each class of an object from the most derived up: it answers only where Qt would make its
// plain element, so every widget with an element of its own keeps it.
QAccessibleInterface* elementFactory(const QString& className, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    if (!object->property(kRole).isValid() && !object->property(kHidesParts).toBool())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (className == QLatin1String("QWidget"))
        return new ElementAccessible(widget, QAccessible::Client);
    if (className == QLatin1String("QFrame"))
        return new ElementAccessible(widget, QAccessible::Border);
    return nullptr;
}

// Makes `widget`'s element anew where Qt made the plain one already (with a screen reader listening, it
// does so while the widget is being built).
void remake(QWidget& widget)
{
    static const bool installed = [] {
        QAccessible::installFactory(elementFactory);
        return true;
    }();
    Q_UNUSED(installed);
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(&widget);
    if (element && !dynamic_cast<ElementAccessible*>(element))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(element));
}

void markContainer(QWidget& part)
{
    QWidget* container = part.parentWidget();
    if (!container || container->property(kHidesParts).toBool())
        return;
    container->setProperty(kHidesParts, true);
    remake(*container);
}

// A hidden part moved into another container is hidden from that one too.
class ContainerWatch : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ParentChange && watched->isWidgetType())
            markContainer(*static_cast<QWidget*>(watched));
        return false;
    }
};

}  // namespace

void setRole(QWidget& widget, QAccessible::Role role)
{
    widget.setProperty(kRole, int(role));
    remake(widget);
}

void hide(QWidget& part)
{
    if (isHidden(part))
        return;
    static ContainerWatch* const watch = new ContainerWatch;
    part.setProperty(kHidden, true);
    part.installEventFilter(watch);
    markContainer(part);
}

bool isHidden(const QWidget& part)
{
    return part.property(kHidden).toBool();
}

}  // namespace kovra::accessibility
