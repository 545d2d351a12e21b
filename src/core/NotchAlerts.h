#pragma once

#include "system/SystemReaders.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace kovra {

class Settings;

// Kind of the last battery alert shown.
enum class BatteryAlert { low, high };

// The alert settings, read afresh at every evaluation.
struct AlertSettings {
    bool batteryAlerts = true;
    qint64 lowBattery = 20;
    qint64 highBattery = 80;
    bool tempAlerts = true;
    qint64 tempLimit = 90;

    static AlertSettings read(const Settings& settings);
};

// What the alerts remember between refreshes. Absent lastBattery means the battery alert is armed;
// wasHot says the temperature was at or above the limit when last evaluated.
struct AlertState {
    std::optional<BatteryAlert> lastBattery;
    bool wasHot = false;
    friend bool operator==(const AlertState&, const AlertState&) = default;
};

QString batteryAlertText(BatteryAlert kind, qint64 percent);
QString temperatureAlertText(double celsius);

// Battery: plugged in at or above highBattery is `high`, on battery at or below lowBattery is `low`.
// A kind is shown when it differs from the last one shown; no kind re-arms. Without a reading or with
// battery alerts off nothing changes. Returns the text to show, if any, and updates the state.
std::optional<QString> evaluateBatteryAlert(const std::optional<BatteryReading>& battery,
                                            const AlertSettings& settings, AlertState& state);

// Temperature: shown once per upward crossing of tempLimit. Without a reading or with temperature
// alerts off nothing changes.
std::optional<QString> evaluateTemperatureAlert(std::optional<double> temperature, const AlertSettings& settings,
                                                AlertState& state);

// The end of a statistics refresh: the battery alert, then the temperature alert. The texts to show,
// in order.
QStringList evaluateAlerts(const std::optional<BatteryReading>& battery, std::optional<double> temperature,
                           const AlertSettings& settings, AlertState& state);

}  // namespace kovra
