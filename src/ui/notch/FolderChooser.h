#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace kovra {

// The "Save to…" folder dialog: folders only (new ones may be made), accept button "Save Here", shown
// without blocking and brought to the front. `done` runs once on the main thread with the chosen folder,
// or nothing when the dialog was cancelled or closed. Fits Monitor's FolderChooser.
void chooseSaveFolder(const QString& message, std::function<void(const std::optional<QString>& folder)> done);

}  // namespace kovra
