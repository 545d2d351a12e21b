#pragma once

#include <QIcon>
#include <QString>

namespace kovra {

// The icon theme's icon for the kind of file at `path` (by its name; a folder as a folder), falling back
// to the generic icon of its kind and then to the theme's plain document; null when the theme has none.
// Reads no file content, so it is quick enough for the main thread.
QIcon fileIcon(const QString& path);

}  // namespace kovra
