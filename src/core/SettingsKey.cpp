/*
 * Supplies the fallback value for each registered setting and hands the table to a store, where it
 * stays in memory and yields to whatever the user has set.
 */
#include "core/SettingsKey.h"

#include "core/Settings.h"

namespace kovra::SettingsKey {

QVariantMap defaults()
{
    return {
        {opacity, 0.6},
        {blur, true},
        {hoverDelay, 0.15},
        {showStats, true},
        {showShelf, true},
        {showClipboard, true},
        {showNotes, true},
        {showNowPlaying, true},
        {showPomodoro, true},
        {notchMusic, true},
        {showHome, true},
        {focusMinutes, 25},
        {shortBreakMinutes, 5},
        {longBreakMinutes, 15},
        {pomodoroRounds, 4},
        {pomodoroAutoStart, false},
        {batteryAlerts, true},
        {lowBattery, 20},
        {highBattery, 80},
        {tempAlerts, true},
        {tempLimit, 90},
        {clipboardSize, 20},
        {phoneLink, false},
        {relay, false},
    };
}

// Repeating the call is harmless: the store inserts by key, so the same entries are overwritten
// with the same values.
void registerDefaults(Settings& store)
{
    store.registerDefaults(defaults());
}

// The first use of the shared store also creates it, together with its settings directory.
void registerDefaults()
{
    registerDefaults(Settings::instance());
}

}  // namespace kovra::SettingsKey
