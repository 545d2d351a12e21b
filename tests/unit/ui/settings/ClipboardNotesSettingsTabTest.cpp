/*
 * Builds the settings tab on a temporary store and checks its clipboard size stepper and the row
 * that tells where the notes are saved. The paths and the reveal action are passed in through
 * place(), so the tests depend on no real home folder and open no file manager.
 */
#include "core/Settings.h"
#include "core/SettingsKey.h"
#include "ui/settings/ClipboardNotesSettingsTab.h"
#include "ui/settings/Stepper.h"

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kovra {
namespace {

class ClipboardNotesSettingsTabTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    Settings store{dir.filePath("KovraMonitor.conf")};
    QStringList revealed;

    // The defaults have to be registered before a tab is built: the stepper's first label, 20
    // items, comes from them.
    void SetUp() override { SettingsKey::registerDefaults(store); }

    ClipboardNotesSettingsTab::Place place(const QString& notes, const QString& home)
    {
        return {notes, home, [this](const QString& path) { revealed << path; }};
    }
};

TEST_F(ClipboardNotesSettingsTabTest, KeepStepperMovesInFivesWithinItsRange)
{
    ClipboardNotesSettingsTab tab(store, place("/home/al/.local/share/Quorvel/Notes.md", "/home/al"));
    Stepper* size = tab.sizeStepper();
    EXPECT_EQ(size->label(), "Keep the last 20 items");
    size->stepBy(1);
    EXPECT_EQ(store.intValue(SettingsKey::clipboardSize), 25);
    EXPECT_EQ(size->label(), "Keep the last 25 items");
    // A step is worth 5, so 100 steps from 25 would give 525; the value stops at 100, and at 5 on
    // the way down.
    size->stepBy(100);
    EXPECT_EQ(store.intValue(SettingsKey::clipboardSize), 100);
    size->stepBy(-100);
    EXPECT_EQ(store.intValue(SettingsKey::clipboardSize), 5);
}

TEST_F(ClipboardNotesSettingsTabTest, SavedToShowsHomeAsTildeAndShowInFinderRevealsTheFile)
{
    ClipboardNotesSettingsTab tab(store, place("/home/al/.local/share/Quorvel/Notes.md", "/home/al"));
    EXPECT_EQ(tab.savedTo()->text(), "~/.local/share/Quorvel/Notes.md");
    EXPECT_EQ(tab.savedTo()->textFormat(), Qt::PlainText);
    EXPECT_EQ(tab.showInFinder()->text(), "Show in Finder");
    tab.showInFinder()->click();
    EXPECT_EQ(revealed, QStringList{"/home/al/.local/share/Quorvel/Notes.md"});

    // "/home/alice" begins with the same characters as "/home/al" but is another folder, so the
    // tilde may replace only a whole path component.
    ClipboardNotesSettingsTab other(store, place("/home/alice/Notes.md", "/home/al"));
    EXPECT_EQ(other.savedTo()->text(), "/home/alice/Notes.md");
}

TEST_F(ClipboardNotesSettingsTabTest, AScreenReaderHearsWhereTheNotesAreSavedAfterTheRowsTitle)
{
    ClipboardNotesSettingsTab tab(store, place("/home/al/.local/share/Quorvel/Notes.md", "/home/al"));
    QAccessibleInterface* value = QAccessible::queryAccessibleInterface(tab.savedTo());
    ASSERT_TRUE(value);
    EXPECT_EQ(value->text(QAccessible::Name), "~/.local/share/Quorvel/Notes.md");
    // Collects the names of the elements that label the value, which a screen reader reads along
    // with it.
    QStringList labels;
    for (const auto& [element, relation] : value->relations(QAccessible::Label))
        labels << element->text(QAccessible::Name);
    EXPECT_EQ(labels, QStringList{"Saved to"});
}

}  // namespace
}  // namespace kovra
