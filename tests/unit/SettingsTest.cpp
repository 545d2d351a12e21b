/*
 * Runs Settings on an INI file in a temporary folder and checks defaults, stored values, the
 * changed signal and the delayed write. Closing one store and opening another on the same path
 * stands for a restart of the program. The tests ask the store's getters what it holds in memory,
 * and a separate QSettings on the same path what has reached the disk. FileWrites counts the
 * writes, and waitFor gives the delayed ones time to happen.
 */
#include "core/Settings.h"
#include "core/SettingsKey.h"

#include "FileWrites.h"
#include "WaitFor.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kovra {
namespace {

class SettingsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString file() const { return dir.filePath("Quorvel/KovraMonitor.conf"); }
    // The value as another reader of the file sees it now.
    QVariant onDisk(const QString& key) const { return QSettings(file(), QSettings::IniFormat).value(key); }
};

TEST_F(SettingsTest, FirstLaunchReadsEveryRegisteredDefault)
{
    Settings store(file());
    SettingsKey::registerDefaults(store);
    // The 14 single checks and the 10 keys of the loop below add up to these 24, so a default
    // added or dropped fails here until a check is added or dropped with it.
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
        // The inner scope ends this store before the next one opens. Nothing calls save(), so the
        // values reach the file through the store's destruction.
        Settings store(file());
        SettingsKey::registerDefaults(store);
        store.setValue(SettingsKey::focusMinutes, 50);
        store.setValue(SettingsKey::blur, false);
        store.setValue(SettingsKey::shelf, QStringList{"/tmp/a"});
        EXPECT_EQ(store.intValue(SettingsKey::focusMinutes), 50);
    }
    Settings reopened(file());
    // The file holds 50 for focusMinutes while this registers 25, so the next check shows that the
    // stored value wins.
    SettingsKey::registerDefaults(reopened);
    EXPECT_EQ(reopened.intValue(SettingsKey::focusMinutes), 50);
    EXPECT_FALSE(reopened.boolValue(SettingsKey::blur));
    EXPECT_EQ(reopened.stringList(SettingsKey::shelf), QStringList{"/tmp/a"});
    reopened.remove(SettingsKey::focusMinutes);
    // With the stored 50 gone, the read falls back to the registered 25 and not to an int's plain
    // 0.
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
    // Setting the same value again still signals, so a listener can't take changed as proof that
    // the value differs.
    store.setValue(SettingsKey::opacity, 0.8);
    store.remove(SettingsKey::opacity);
    // The key is spelled out as text, so renaming it, which would orphan the values in existing
    // files, fails here.
    EXPECT_EQ(seen, (QStringList{"opacity", "opacity", "opacity"}));
}

TEST_F(SettingsTest, AChangeIsSeenAtOnceAndWrittenOnceChangesRest)
{
    // Counts from before the store exists, so a write made while opening it would break the zero
    // count below.
    test::FileWrites writes(file());
    Settings store(file());
    QStringList seen;
    // The slot reads the store while the signal is being sent, which shows that the new value is
    // already in place by then.
    QObject::connect(&store, &Settings::changed, [&](const QString& key) { seen << key + '=' + store.stringValue(key); });
    store.setValue(SettingsKey::focusMinutes, 40);
    store.setValue(SettingsKey::phoneName, "Desk");
    store.remove(SettingsKey::phoneName);
    EXPECT_EQ(store.intValue(SettingsKey::focusMinutes), 40);
    EXPECT_EQ(seen, (QStringList{"focusMinutes=40", "phoneName=Desk", "phoneName="}));
    EXPECT_TRUE(store.hasUnsavedChanges());
    EXPECT_EQ(writes.count(), 0);
    EXPECT_FALSE(onDisk(SettingsKey::focusMinutes).isValid());

    ASSERT_TRUE(test::waitFor([&] { return writes.count() > 0; }));
    // Two sets and a removal end in one write. phoneName was set and removed before it, so the
    // file never shows that key.
    EXPECT_EQ(writes.count(), 1);
    EXPECT_FALSE(store.hasUnsavedChanges());
    EXPECT_EQ(onDisk(SettingsKey::focusMinutes).toInt(), 40);
    EXPECT_FALSE(onDisk(SettingsKey::phoneName).isValid());

    // A removal alone is written as well.
    store.remove(SettingsKey::focusMinutes);
    ASSERT_TRUE(test::waitFor([&] { return writes.count() > 1; }));
    EXPECT_FALSE(onDisk(SettingsKey::focusMinutes).isValid());
}

TEST_F(SettingsTest, QuittingWritesWhatIsWaitingAndNothingElse)
{
    // Lives outside the store's scope, so that it also counts the write made by the store's
    // destructor.
    test::FileWrites writes(file());
    {
        Settings store(file());
        store.setValue(SettingsKey::opacity, 0.9);
        store.save();
        EXPECT_EQ(writes.count(), 1);
        store.save();  // nothing waits: no write
        store.setValue(SettingsKey::opacity, 0.45);
    }
    // The first save() is one write and the destructor, with 0.45 still waiting, is the other.
    EXPECT_EQ(writes.count(), 2);
    EXPECT_EQ(onDisk(SettingsKey::opacity).toDouble(), 0.45);
}

TEST_F(SettingsTest, AKeyEditedInTheFileMeanwhileSurvivesTheWrite)
{
    Settings store(file());
    store.setValue(SettingsKey::opacity, 0.9);
    store.save();
    // This temporary QSettings writes the file when it is destroyed at the end of the statement,
    // so the edit is on disk before the store saves again.
    QSettings(file(), QSettings::IniFormat).setValue(SettingsKey::phoneName, "Edited by hand");
    store.setValue(SettingsKey::opacity, 0.5);
    // The save has to merge its one changed key into the file; writing out the store's older
    // picture would lose phoneName.
    store.save();
    EXPECT_EQ(onDisk(SettingsKey::phoneName).toString(), "Edited by hand");
    EXPECT_EQ(onDisk(SettingsKey::opacity).toDouble(), 0.5);
}

TEST_F(SettingsTest, WrongTypedValuesReadThroughConversionsWithoutFailing)
{
    Settings store(file());
    SettingsKey::registerDefaults(store);
    store.setValue(SettingsKey::focusMinutes, "12.7");
    store.setValue(SettingsKey::blur, "garbage");
    store.setValue(SettingsKey::opacity, "not a number");
    // The fraction is cut off, so 12.7 reads as 12.
    EXPECT_EQ(store.intValue(SettingsKey::focusMinutes), 12);
    // blur is registered as true and opacity as 0.6, so false and 0.0 show that an unreadable
    // value does not fall back to its default. QVariant's own toBool() would turn this text into
    // true.
    EXPECT_FALSE(store.boolValue(SettingsKey::blur));
    EXPECT_DOUBLE_EQ(store.doubleValue(SettingsKey::opacity), 0.0);
}

}  // namespace
}  // namespace kovra
