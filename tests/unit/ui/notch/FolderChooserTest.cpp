#include "ui/notch/FolderChooser.h"

#include "WaitFor.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kovra {
namespace {

using namespace std::chrono_literals;

QFileDialog* openDialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

const QString message = QStringLiteral("Choose where to save (answer within a minute of the request)");

TEST(FolderChooserTest, AskForAFolderWithoutBlockingAndAnswersOnce)
{
    QTemporaryDir dir;
    int answers = 0;
    std::optional<QString> chosen;
    chooseSaveFolder(message, [&](const std::optional<QString>& folder) {
        ++answers;
        chosen = folder;
    });
    // Returned at once, with the dialog still up.
    EXPECT_EQ(answers, 0);
    QFileDialog* dialog = openDialog();
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(dialog->isModal());
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    EXPECT_TRUE(dialog->testOption(QFileDialog::ShowDirsOnly));
    EXPECT_FALSE(dialog->testOption(QFileDialog::ReadOnly));  // new folders may be made
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), "Save Here");
    EXPECT_EQ(dialog->windowTitle(), message);
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    ASSERT_TRUE(buttons);
    bool hasSaveHere = false;
    for (QAbstractButton* button : buttons->buttons())
        hasSaveHere = hasSaveHere || button->text() == "Save Here";
    EXPECT_TRUE(hasSaveHere);

    dialog->setDirectory(dir.path());
    dialog->selectFile(dir.path());
    static_cast<QDialog*>(dialog)->accept();
    ASSERT_TRUE(test::waitFor([&] { return answers == 1; }));
    ASSERT_TRUE(chosen);
    EXPECT_EQ(QFileInfo(*chosen).canonicalFilePath(), QFileInfo(dir.path()).canonicalFilePath());
    EXPECT_TRUE(test::waitFor([] { return openDialog() == nullptr; }));
    EXPECT_EQ(answers, 1);
}

TEST(FolderChooserTest, ClosingTheDialogAnswersNothing)
{
    int answers = 0;
    std::optional<QString> chosen = QStringLiteral("unset");
    chooseSaveFolder(message, [&](const std::optional<QString>& folder) {
        ++answers;
        chosen = folder;
    });
    QFileDialog* dialog = openDialog();
    ASSERT_TRUE(dialog);
    dialog->close();
    ASSERT_TRUE(test::waitFor([&] { return answers == 1; }));
    EXPECT_FALSE(chosen);
}

}  // namespace
}  // namespace kovra
