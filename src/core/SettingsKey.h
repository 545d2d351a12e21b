#pragma once

#include <QString>
#include <QVariantMap>

namespace kovra {

class Settings;

// The setting keys, named exactly as they are stored.
namespace SettingsKey {

inline const QString opacity = QStringLiteral("opacity");
inline const QString blur = QStringLiteral("blur");
inline const QString hoverDelay = QStringLiteral("hoverDelay");
inline const QString showStats = QStringLiteral("showStats");
inline const QString showShelf = QStringLiteral("showShelf");
inline const QString showClipboard = QStringLiteral("showClipboard");
inline const QString showNotes = QStringLiteral("showNotes");
inline const QString showNowPlaying = QStringLiteral("showNowPlaying");
inline const QString showPomodoro = QStringLiteral("showPomodoro");
inline const QString notchMusic = QStringLiteral("notchMusic");
inline const QString showHome = QStringLiteral("showHome");
inline const QString focusMinutes = QStringLiteral("focusMinutes");
inline const QString shortBreakMinutes = QStringLiteral("shortBreakMinutes");
inline const QString longBreakMinutes = QStringLiteral("longBreakMinutes");
inline const QString pomodoroRounds = QStringLiteral("pomodoroRounds");
inline const QString pomodoroAutoStart = QStringLiteral("pomodoroAutoStart");
inline const QString batteryAlerts = QStringLiteral("batteryAlerts");
inline const QString lowBattery = QStringLiteral("lowBattery");
inline const QString highBattery = QStringLiteral("highBattery");
inline const QString tempAlerts = QStringLiteral("tempAlerts");
inline const QString tempLimit = QStringLiteral("tempLimit");
inline const QString clipboardSize = QStringLiteral("clipboardSize");
inline const QString phoneLink = QStringLiteral("phoneLink");
inline const QString relay = QStringLiteral("relay");
// Not registered: empty until the user sets them.
inline const QString tabOrder = QStringLiteral("tabOrder");
inline const QString phoneName = QStringLiteral("phoneName");
inline const QString relayURL = QStringLiteral("relayURL");
inline const QString shelf = QStringLiteral("shelf");

// The 24 registered keys with their defaults (doubles as double, whole numbers as int, flags as bool).
QVariantMap defaults();

// Registers defaults() in the store (the process-wide one unless another is given). Idempotent.
void registerDefaults(Settings& store);
void registerDefaults();

}  // namespace SettingsKey

}  // namespace kovra
