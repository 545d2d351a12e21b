/*
 * Checks the rules for when a battery or temperature alert text is shown. The evaluators take a
 * reading, the settings and an AlertState that they update in place, and they return a text when
 * an alert begins, not while it lasts. The caller must therefore pass the same state from one
 * reading to the next. The table cases run a sequence of readings through one state and check both
 * the text and the state after each step.
 */
#include "core/NotchAlerts.h"

#include "core/Settings.h"
#include "core/SettingsKey.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kovra {
namespace {

// One reading and what must hold after it: lastBattery is the state expected once the step has
// run, not an input.
struct BatteryStep {
    std::optional<BatteryReading> battery;
    const char* shown;  // nullptr: nothing shown
    std::optional<BatteryAlert> lastBattery;
    bool alertsOn = true;
};

TEST(NotchAlertsTest, BatteryAlertShowsOnceAndReArms)
{
    struct Case {
        const char* name;
        QList<BatteryStep> steps;
    };
    using enum BatteryAlert;
    // Both limits are inclusive: 80% plugged in is high and 20% on battery is low. Unplugging at
    // 86% clears the remembered high, so 85% plugged in shows again. With alerts off the memory is
    // frozen: low survives the 50% reading, so 8% stays silent once alerts are back on.
    const Case cases[] = {
        {"plugged in at exactly the high limit", {{BatteryReading{80, true}, "Battery at 80%. Unplug to protect battery health.", high}}},
        {"on battery at exactly the low limit", {{BatteryReading{20, false}, "Battery low: 20%. Plug in the charger.", low}}},
        {"between the limits nothing shows", {{BatteryReading{50, true}, nullptr, std::nullopt}, {BatteryReading{50, false}, nullptr, std::nullopt}}},
        {"high once, re-armed by unplugging",
         {{BatteryReading{85, true}, "Battery at 85%. Unplug to protect battery health.", high},
          {BatteryReading{86, true}, nullptr, high},
          {BatteryReading{86, false}, nullptr, std::nullopt},
          {BatteryReading{85, true}, "Battery at 85%. Unplug to protect battery health.", high}}},
        {"falling from 20 to 19 shows once",
         {{BatteryReading{21, false}, nullptr, std::nullopt},
          {BatteryReading{20, false}, "Battery low: 20%. Plug in the charger.", low},
          {BatteryReading{19, false}, nullptr, low}}},
        {"switching kind shows the new kind",
         {{BatteryReading{15, false}, "Battery low: 15%. Plug in the charger.", low},
          {BatteryReading{90, true}, "Battery at 90%. Unplug to protect battery health.", high}}},
        {"alerts off keep the last kind, so turning them on again shows nothing new",
         {{BatteryReading{10, false}, "Battery low: 10%. Plug in the charger.", low},
          {BatteryReading{9, false}, nullptr, low, false},
          {BatteryReading{50, false}, nullptr, low, false},
          {BatteryReading{8, false}, nullptr, low}}},
        {"no battery changes nothing",
         {{BatteryReading{10, false}, "Battery low: 10%. Plug in the charger.", low},
          {std::nullopt, nullptr, low},
          {BatteryReading{9, false}, nullptr, low}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One state serves all steps of a case, since each step builds on what the earlier ones
        // left in it. A new one per case keeps the cases independent.
        AlertState state;
        int index = 0;
        for (const BatteryStep& step : c.steps) {
            SCOPED_TRACE(index++);
            AlertSettings settings;
            settings.batteryAlerts = step.alertsOn;
            const std::optional<QString> shown = evaluateBatteryAlert(step.battery, settings, state);
            EXPECT_EQ(shown, step.shown ? std::optional<QString>(step.shown) : std::nullopt);
            EXPECT_EQ(state.lastBattery, step.lastBattery);
            // The battery evaluator must leave the temperature half of the state alone; the
            // temperature test checks the reverse.
            EXPECT_FALSE(state.wasHot);
        }
    }
}

TEST(NotchAlertsTest, TemperatureAlertFiresOncePerUpwardCrossing)
{
    struct Step {
        std::optional<double> temperature;
        const char* shown;
        bool wasHot;
        // With alerts off a step leaves wasHot as it was, whichever way it stood. True survives
        // 60.0, so 93.0 is silent afterwards; false survives 95.0, so 96.0 counts as the crossing
        // and shows.
        bool alertsOn = true;
    };
    struct Case {
        const char* name;
        qint64 limit;
        QList<Step> steps;
    };
    // 89.6 is not rounded up to 90, so it stays below the limit and silent, while 90.4 crosses it
    // and reads 90°C. Falling to 88.0 re-arms the alert, so 91.2 shows again.
    const Case cases[] = {
        {"readings around the limit",
         90,
         {{89.6, nullptr, false},
          {90.4, "Running hot: 90°C", true},
          {95.0, nullptr, true},
          {88.0, nullptr, false},
          {91.2, "Running hot: 91°C", true}}},
        {"exactly at the limit is hot", 90, {{90.0, "Running hot: 90°C", true}}},
        {"the fraction is dropped, not rounded", 70, {{79.99, "Running hot: 79°C", true}}},
        {"no reading or alerts off keep the state",
         90,
         {{92.0, "Running hot: 92°C", true},
          {std::nullopt, nullptr, true},
          {60.0, nullptr, true, false},
          {93.0, nullptr, true}}},
        {"alerts off while crossing, on while still hot: nothing", 90, {{95.0, nullptr, false, false}, {96.0, "Running hot: 96°C", true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AlertState state;
        int index = 0;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(index++);
            AlertSettings settings;
            settings.tempLimit = c.limit;
            settings.tempAlerts = step.alertsOn;
            const std::optional<QString> shown = evaluateTemperatureAlert(step.temperature, settings, state);
            EXPECT_EQ(shown, step.shown ? std::optional<QString>(QString::fromUtf8(step.shown)) : std::nullopt);
            EXPECT_EQ(state.wasHot, step.wasHot);
            EXPECT_FALSE(state.lastBattery);
        }
    }
}

TEST(NotchAlertsTest, RefreshEvaluatesBatteryThenTemperature)
{
    AlertState state;
    // Both readings are past their default limits, so one call returns two texts, and their order
    // in the list is part of the check.
    const QStringList texts = evaluateAlerts(BatteryReading{5, false}, 99.5, AlertSettings{}, state);
    EXPECT_EQ(texts, (QStringList{"Battery low: 5%. Plug in the charger.", QString::fromUtf8("Running hot: 99°C")}));
    EXPECT_EQ(state, (AlertState{BatteryAlert::low, true}));
    // The same readings again, with the state the first call left behind: both alerts are already
    // recorded, so nothing is returned.
    EXPECT_TRUE(evaluateAlerts(BatteryReading{5, false}, 99.5, AlertSettings{}, state).isEmpty());
}

TEST(NotchAlertsTest, SettingsAreReadFromTheStore)
{
    QTemporaryDir dir;
    Settings store(dir.filePath("KovraMonitor.conf"));
    SettingsKey::registerDefaults(store);
    // Nothing has been stored yet, so this read yields the registered defaults.
    const AlertSettings defaults = AlertSettings::read(store);
    EXPECT_TRUE(defaults.batteryAlerts);
    EXPECT_EQ(defaults.lowBattery, 20);
    EXPECT_EQ(defaults.highBattery, 80);
    EXPECT_TRUE(defaults.tempAlerts);
    EXPECT_EQ(defaults.tempLimit, 90);

    store.setValue(SettingsKey::batteryAlerts, false);
    store.setValue(SettingsKey::lowBattery, 10);
    store.setValue(SettingsKey::highBattery, 95);
    store.setValue(SettingsKey::tempAlerts, false);
    store.setValue(SettingsKey::tempLimit, 75);
    // Every value stored above differs from its default, so a field that this read failed to pick
    // up would still hold the default and fail below.
    const AlertSettings changed = AlertSettings::read(store);
    EXPECT_FALSE(changed.batteryAlerts);
    EXPECT_EQ(changed.lowBattery, 10);
    EXPECT_EQ(changed.highBattery, 95);
    EXPECT_FALSE(changed.tempAlerts);
    EXPECT_EQ(changed.tempLimit, 75);
}

}  // namespace
}  // namespace kovra
