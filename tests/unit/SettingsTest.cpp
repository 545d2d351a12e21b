/*
 * Checks the settings store together with its table of defaults, using a file in a temporary
 * folder. A read takes the user's value when one is set, otherwise the registered default,
 * otherwise the empty value of the type asked for. Defaults belong to a store object, so each test
 * that relies on them calls registerDefaults() on its store before reading. Writes and removals
 * are also followed through the changed signal.
 */
#include "core/Settings.h"
#include "core/SettingsKey.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kovra {
namespace {

class SettingsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Only the temporary folder exists at first; the subfolder in this path has to be created when
    // the store writes.
    QString file() const { return dir.filePath("Quorvel/KovraMonitor.conf"); }
};

TEST_F(SettingsTest, FirstLaunchReadsEveryRegisteredDefault)
{
    Settings store(file());
    SettingsKey::registerDefaults(store);
    // The checks below cover these 24 defaults one by one: 14 on their own and 10 in the loop. A
    // new default fails here until the count is raised, and should get its own check too.
    EXPECT_EQ(SettingsKey::defaults().size(), 24);
    EXPECT_DOUBLE_EQ(store.doubleValue(SettingsKey::opacity), 0.6);
    EXPECT_DOUBLE_EQ(store.doubleValue(SettingsKey::hoverDelay), 0.15);
    EXPECT_TRUE(store.boolValue(SettingsKey::blur));
    EXPECT_EQ(store.intValue(SettingsKey::focusMinutes), 25);
    EXPECT_EQ(store.intValue(SettingsKey::shortBreakMinutes), 5);
    EXPECT_EQ(store.intValue(SettingsKey::longBreakMinutes), 15);
    EXPECT_EQ(store.intValue(SettingsKey::pomodoroRounds), 4);
    EXPECT_FALSE(store.boolValue(SettingsKey::pomodoroAutoStart));
    EXPECT_EQ(store.intValue(SettingsKey::lowBattery), 20);
    EXPECT_EQ(store.intValue(SettingsKey::highBattery), 80);
    EXPECT_EQ(store.intValue(SettingsKey::tempLimit), 90);
    EXPECT_EQ(store.intValue(SettingsKey::clipboardSize), 20);
    EXPECT_FALSE(store.boolValue(SettingsKey::phoneLink));
    EXPECT_FALSE(store.boolValue(SettingsKey::relay));
    for (const QString& key : {SettingsKey::showHome, SettingsKey::showStats, SettingsKey::showPomodoro,
                               SettingsKey::showShelf, SettingsKey::showClipboard, SettingsKey::showNotes,
                               SettingsKey::showNowPlaying, SettingsKey::notchMusic, SettingsKey::batteryAlerts,
                               SettingsKey::tempAlerts})
        EXPECT_TRUE(store.boolValue(key)) << key.toStdString();
    // Unregistered keys read their type's empty value.
    EXPECT_EQ(store.stringValue(SettingsKey::tabOrder), "");
    EXPECT_EQ(store.stringValue(SettingsKey::phoneName), "");
    EXPECT_TRUE(store.stringList(SettingsKey::shelf).isEmpty());
}

TEST_F(SettingsTest, UserValueWinsPersistsAndRemovingItBringsTheDefaultBack)
{
    {
        // The inner block destroys this store before the file is opened again, so the values read
        // afterwards must have come from disk.
        Settings store(file());
        SettingsKey::registerDefaults(store);
        store.setValue(SettingsKey::focusMinutes, 50);
        store.setValue(SettingsKey::blur, false);
        store.setValue(SettingsKey::shelf, QStringList{"/tmp/a"});
        EXPECT_EQ(store.intValue(SettingsKey::focusMinutes), 50);
    }
    Settings reopened(file());
    SettingsKey::registerDefaults(reopened);
    EXPECT_EQ(reopened.intValue(SettingsKey::focusMinutes), 50);
    EXPECT_FALSE(reopened.boolValue(SettingsKey::blur));
    EXPECT_EQ(reopened.stringList(SettingsKey::shelf), QStringList{"/tmp/a"});
    // Removing drops only the user's value. The default stays registered with the store, so the
    // next read gives 25 without another registration.
    reopened.remove(SettingsKey::focusMinutes);
    EXPECT_EQ(reopened.intValue(SettingsKey::focusMinutes), 25);
    // Registering again never overwrites the user's value.
    SettingsKey::registerDefaults(reopened);
    EXPECT_FALSE(reopened.boolValue(SettingsKey::blur));
}

TEST_F(SettingsTest, EverySetAndRemoveSignalsTheKey)
{
    Settings store(file());
    QStringList seen;
    QObject::connect(&store, &Settings::changed, [&](const QString& key) { seen << key; });
    store.setValue(SettingsKey::opacity, 0.8);
    // Writing an equal value signals again, so a listener cannot take the signal as proof that
    // something differs.
    store.setValue(SettingsKey::opacity, 0.8);
    store.remove(SettingsKey::opacity);
    EXPECT_EQ(seen, (QStringList{"opacity", "opacity", "opacity"}));
}

TEST_F(SettingsTest, WrongTypedValuesReadThroughConversionsWithoutFailing)
{
    Settings store(file());
    SettingsKey::registerDefaults(store);
    // Text stands in for numbers and flags here, as it can in a settings file edited by hand.
    store.setValue(SettingsKey::focusMinutes, "12.7");
    store.setValue(SettingsKey::blur, "garbage");
    store.setValue(SettingsKey::opacity, "not a number");
    // "12.7" is cut to 12, and unreadable text gives false or 0, not the defaults true and 0.6: a
    // stored value wins even when it makes no sense. Plain QVariant conversion would give 0 for
    // "12.7" and true for "garbage", so the store's own reading rules matter.
    EXPECT_EQ(store.intValue(SettingsKey::focusMinutes), 12);
    EXPECT_FALSE(store.boolValue(SettingsKey::blur));
    EXPECT_DOUBLE_EQ(store.doubleValue(SettingsKey::opacity), 0.0);
}

}  // namespace
}  // namespace kovra
