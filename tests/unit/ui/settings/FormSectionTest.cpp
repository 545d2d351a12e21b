/*
 * Checks what assistive technology hears from a labelled form row. Each test builds a section,
 * puts a value widget in a row and asks Qt's accessibility interface of that widget for its name
 * and its labels. No window is shown, as the answers come straight from the interface.
 */
#include "ui/settings/FormSection.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>

#include <gtest/gtest.h>

#include <functional>

namespace kovra {
namespace {

QString nameOf(QWidget* widget)
{
    return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
}

QStringList labelsOf(QWidget* widget)
{
    QStringList labels;
    // Each relation is a pair of interface and flags; the filter keeps those that label this
    // widget, so the list holds the row's label and shows a duplicate.
    for (const auto& [element, relation] : QAccessible::queryAccessibleInterface(widget)->relations(QAccessible::Label))
        labels << element->text(QAccessible::Name);
    return labels;
}

TEST(FormSectionTest, ALabelledRowsValueIsReadAsAScreenReaderUserNeedsIt)
{
    struct Case {
        const char* name;
        std::function<QWidget*()> make;
        QString valueName;  // what a screen reader says for the value
    };
    const Case cases[] = {
        {"a text says itself", [] { return new QLabel(QStringLiteral("Listening on port 47823")); },
         QStringLiteral("Listening on port 47823")},
        {"a field is named after its row", [] { return new QLineEdit; }, QStringLiteral("Name shown on the phone")},
        {"a named field keeps its name",
         [] {
             auto* field = new QLineEdit;
             field->setAccessibleName(QStringLiteral("Phone name"));
             return field;
         },
         QStringLiteral("Phone name")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FormSection section(QStringLiteral("Phone link"));
        QWidget* value = c.make();
        // The name is set on the field before the row is added, so the third case shows that
        // adding a row leaves an existing name alone.
        section.addLabelledRow(QStringLiteral("Name shown on the phone"), value);
        EXPECT_EQ(nameOf(value), c.valueName);
        EXPECT_EQ(labelsOf(value), QStringList{QStringLiteral("Name shown on the phone")});
    }
}

TEST(FormSectionTest, AShownTextIsReadAsItChanges)
{
    FormSection section;
    auto* status = new QLabel(QStringLiteral("Off"));
    section.addLabelledRow(QStringLiteral("Status"), status);
    // Changed after the row was made: a name copied at that time would still read "Off".
    status->setText(QStringLiteral("Listening on port 47823"));
    EXPECT_EQ(nameOf(status), "Listening on port 47823");
}

}  // namespace
}  // namespace kovra
