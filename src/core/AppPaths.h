#pragma once

#include <QString>

namespace kovra::AppPaths {

// $XDG_CONFIG_HOME/Quorvel/KovraMonitor.conf
QString settingsFile();

// $XDG_DATA_HOME/Quorvel, made on first use with owner-only permissions.
QString applicationSupport();

// The user's Downloads folder followed by /KovraLink (not made here).
QString receivedFilesFolder();

}  // namespace kovra::AppPaths
