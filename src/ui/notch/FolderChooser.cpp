#include "ui/notch/FolderChooser.h"

#include <QFileDialog>
#include <QStandardPaths>

#include <memory>

namespace kovra {

void chooseSaveFolder(const QString& message, std::function<void(const std::optional<QString>& folder)> done)
{
    auto* dialog = new QFileDialog(nullptr, message,
                                   QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("saveFolderDialog"));
    // Qt's own dialog, so the button text, the message and the non-blocking show hold on every desktop.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Save Here"));
    dialog->setModal(false);
    dialog->setAccessibleDescription(message);

    // finished() comes once, whether the user chose, cancelled or closed the window.
    auto answer = std::make_shared<std::function<void(const std::optional<QString>&)>>(std::move(done));
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, answer](int result) {
        if (!*answer)
            return;
        const auto callback = std::exchange(*answer, nullptr);
        const QStringList chosen = dialog->selectedFiles();
        if (result == QDialog::Accepted && !chosen.isEmpty())
            callback(chosen.first());
        else
            callback(std::nullopt);
    });
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

}  // namespace kovra
