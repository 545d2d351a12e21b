/*
 * Decides when a battery or temperature reading deserves an alert and words it. AlertState carries
 * the last outcome between calls, so a condition is reported when it begins and stays quiet while
 * it lasts. The caller must therefore pass the same state each time.
 */
#include "core/NotchAlerts.h"

#include "core/Settings.h"
#include "core/SettingsKey.h"

#include <algorithm>
#include <cmath>

namespace kovra {

AlertSettings AlertSettings::read(const Settings& settings)
{
    // Filled by position, so the order must follow the members of AlertSettings.
    return AlertSettings{
        settings.boolValue(SettingsKey::batteryAlerts), settings.intValue(SettingsKey::lowBattery),
        settings.intValue(SettingsKey::highBattery),    settings.boolValue(SettingsKey::tempAlerts),
        settings.intValue(SettingsKey::tempLimit),
    };
}

QString batteryAlertText(BatteryAlert kind, qint64 percent)
{
    switch (kind) {
    case BatteryAlert::high:
        return QStringLiteral("Battery at %1%. Unplug to protect battery health.").arg(percent);
    case BatteryAlert::low:
        return QStringLiteral("Battery low: %1%. Plug in the charger.").arg(percent);
    }
    return {};
}

QString temperatureAlertText(double celsius)
{
    // Whole degrees, the fraction dropped; readings are far inside the 64-bit range.
    const double whole = std::trunc(std::clamp(celsius, -1e15, 1e15));
    return QStringLiteral("Running hot: %1°C").arg(qint64(whole));
}

std::optional<QString> evaluateBatteryAlert(const std::optional<BatteryReading>& battery,
                                            const AlertSettings& settings, AlertState& state)
{
    // Returns before touching the state, so a missing reading does not make an ongoing alert sound
    // again.
    if (!battery || !settings.batteryAlerts)
        return std::nullopt;
    const qint64 percent = battery->percent;
    std::optional<BatteryAlert> kind;
    // High counts only on the charger and low only off it; both limits are inclusive.
    if (battery->plugged) {
        if (percent >= settings.highBattery)
            kind = BatteryAlert::high;
    } else if (percent <= settings.lowBattery) {
        kind = BatteryAlert::low;
    }
    // Back in the normal range, the alert is armed again. With a high limit of 80, charging
    // through 80 and 81 alerts once; unplugging at 81 resets it, and plugging in again alerts
    // anew.
    if (!kind) {
        state.lastBattery.reset();
        return std::nullopt;
    }
    // An empty state differs from both kinds, and a direct change from low to high is new as well.
    const bool isNew = state.lastBattery != kind;
    state.lastBattery = kind;
    if (!isNew)
        return std::nullopt;
    return batteryAlertText(*kind, percent);
}

std::optional<QString> evaluateTemperatureAlert(std::optional<double> temperature, const AlertSettings& settings,
                                                AlertState& state)
{
    // A NaN would compare as not hot and wrongly arm the alert again.
    if (!temperature || !std::isfinite(*temperature) || !settings.tempAlerts)
        return std::nullopt;
    const bool isHot = *temperature >= double(settings.tempLimit);
    // With a limit of 90, the readings 89, 91, 95, 88, 90 alert at 91 and at the last 90.
    const bool crossed = isHot && !state.wasHot;
    state.wasHot = isHot;
    if (!crossed)
        return std::nullopt;
    return temperatureAlertText(*temperature);
}

QStringList evaluateAlerts(const std::optional<BatteryReading>& battery, std::optional<double> temperature,
                           const AlertSettings& settings, AlertState& state)
{
    QStringList texts;
    // Both checks run on each call, so each keeps its part of the state current; the battery text
    // comes first.
    if (const std::optional<QString> text = evaluateBatteryAlert(battery, settings, state))
        texts << *text;
    if (const std::optional<QString> text = evaluateTemperatureAlert(temperature, settings, state))
        texts << *text;
    return texts;
}

}  // namespace kovra
