#pragma once

#include "system/MediaRemote.h"

#include <QImage>
#include <QString>

#include <optional>

namespace kovra {

// The running process `pid` as an application: its command name and the theme icon of that name. None
// for pid 0 or a process that does not exist.
std::optional<RunningApplication> runningApplication(qint32 pid);

// The icon theme's icon for a desktop entry id ("vlc", "org.gnome.Music"); null when the theme has none.
QImage desktopEntryIcon(const QString& desktopEntry);

}  // namespace kovra
