/*
 * Checks that the general tab and its backing stores stay in step in both directions. Slider and
 * checkbox changes must reach the settings store, and store changes must come back to the
 * controls. The login toggle is tested first against a fake that records requests and can refuse
 * them, then against real autostart files in a temporary folder. Further tests count how often a
 * long drag writes the settings file and fix the wording of the percentage and delay texts.
 */
#include "core/Settings.h"
#include "core/SettingsKey.h"
#include "system/XdgLoginItem.h"
#include "ui/settings/AppearancePreview.h"
#include "ui/settings/GeneralSettingsTab.h"

#include "FakeLoginItem.h"
#include "FileWrites.h"
#include "WaitFor.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QSettings>
#include <QSlider>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace kovra {
namespace {

class GeneralSettingsTabTest : public ::testing::Test {
protected:
    // The order of these members matters: the store's path is built from the folder, so the folder
    // has to be made first, and it is removed only after the store is gone.
    QTemporaryDir dir;
    Settings store{dir.filePath("KovraMonitor.conf")};
    test::FakeLoginItem loginItem;

    // Runs before each test makes its tab, so a tab over an untouched store shows the defaults,
    // such as 60% and 0.15s.
    void SetUp() override { SettingsKey::registerDefaults(store); }
};

TEST_F(GeneralSettingsTabTest, SlidersShowAndWriteTheirSettings)
{
    GeneralSettingsTab tab(store, loginItem);
    EXPECT_EQ(tab.opacityLabel()->text(), "60%");
    EXPECT_EQ(tab.hoverDelayLabel()->text(), "0.15s");
    EXPECT_TRUE(tab.blurToggle()->isChecked());

    // The opacity slider cannot go below 0.3; at its top the text reads 100%.
    tab.opacitySlider()->setValue(tab.opacitySlider()->minimum() - 100);
    // QSlider clamps a value below its minimum, so asking for 100 less still lands on the lowest
    // position, which is stored as 0.3.
    EXPECT_DOUBLE_EQ(store.doubleValue(SettingsKey::opacity), 0.3);
    EXPECT_EQ(tab.opacityLabel()->text(), "30%");
    tab.opacitySlider()->setValue(tab.opacitySlider()->maximum());
    EXPECT_DOUBLE_EQ(store.doubleValue(SettingsKey::opacity), 1.0);
    EXPECT_EQ(tab.opacityLabel()->text(), "100%");

    // Both ends of the delay range are tried, 0 and 1 second, and the text keeps two decimals at
    // each.
    tab.hoverDelaySlider()->setValue(tab.hoverDelaySlider()->maximum());
    EXPECT_DOUBLE_EQ(store.doubleValue(SettingsKey::hoverDelay), 1.0);
    EXPECT_EQ(tab.hoverDelayLabel()->text(), "1.00s");
    tab.hoverDelaySlider()->setValue(tab.hoverDelaySlider()->minimum());
    EXPECT_DOUBLE_EQ(store.doubleValue(SettingsKey::hoverDelay), 0.0);
    EXPECT_EQ(tab.hoverDelayLabel()->text(), "0.00s");

    tab.blurToggle()->click();
    EXPECT_FALSE(store.boolValue(SettingsKey::blur));

    // A change made elsewhere shows at once.
    store.setValue(SettingsKey::opacity, 0.75);
    EXPECT_EQ(tab.opacityLabel()->text(), "75%");
    // The slider counts in thousandths, so 0.75 in the store is position 750.
    EXPECT_EQ(tab.opacitySlider()->value(), 750);
}

TEST_F(GeneralSettingsTabTest, DraggingTheOpacitySliderThroughEveryStepWritesTheFileAtMostTwice)
{
    struct Case {
        const char* name;
        bool restsBeforeQuit;
    };
    const Case cases[] = {{"rests, then quits", true}, {"quits straight after", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString path = folder.filePath("KovraMonitor.conf");
        // Made before the settings and outside their scope, so it is there for the writes of their
        // whole life, including one made as they are destroyed.
        test::FileWrites writes(path);
        {
            Settings settings(path);
            SettingsKey::registerDefaults(settings);
            GeneralSettingsTab tab(settings, loginItem);
            QSlider* slider = tab.opacitySlider();
            // From 0.3 to 1.0 in thousandths is 300 to 1000, so the drag below makes 700 changes.
            // With fewer steps the limit of two writes would prove less.
            ASSERT_EQ(slider->maximum() - slider->minimum(), 700);
            // One step per event, as a drag delivers them.
            for (int position = slider->minimum() + 1; position <= slider->maximum(); ++position) {
                slider->setValue(position);
                // Lets timers and queued work run between steps, so a save that is due during the
                // drag gets its chance and is counted.
                QCoreApplication::processEvents();
            }
            // The store gives the new value at once, whether or not it has reached the file yet.
            EXPECT_DOUBLE_EQ(settings.doubleValue(SettingsKey::opacity), 1.0);
            if (c.restsBeforeQuit) {
                // The first case waits here until the delayed save is done. The second goes
                // straight on to the end of the scope, where the settings are destroyed with the
                // last change possibly unsaved.
                ASSERT_TRUE(test::waitFor([&] { return !settings.hasUnsavedChanges(); }));
            }
        }
        // The tab and the settings are gone by now. At least one write shows that the change was
        // saved, and at most two that the 700 steps were gathered together.
        EXPECT_GE(writes.count(), 1);
        EXPECT_LE(writes.count(), 2);
        // Read by a new QSettings from the file itself, so this proves that the last position was
        // kept and not an earlier one.
        EXPECT_EQ(QSettings(path, QSettings::IniFormat).value(SettingsKey::opacity).toDouble(), 1.0);
    }
}

TEST_F(GeneralSettingsTabTest, ValueTexts)
{
    struct Case {
        double value;
        const char* opacity;
        const char* delay;
    };
    // The last case tells the two roundings apart: 0.155 is 15.5 percent and goes up to 16%, while
    // the delay text goes down to 0.15s.
    const Case cases[] = {{0.6, "60%", "0.60s"}, {0.3, "30%", "0.30s"}, {1.0, "100%", "1.00s"}, {0.155, "16%", "0.15s"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(GeneralSettingsTab::opacityText(c.value), c.opacity);
        // Two decimals as printf rounds them (0.155 is 0.15499… as a double).
        EXPECT_EQ(GeneralSettingsTab::hoverDelayText(c.value), c.delay);
    }
}

TEST_F(GeneralSettingsTabTest, OpacityIsWrittenAsTheLocaleWritesAPercentage)
{
    struct Case {
        const char* locale;
        QString text;
    };
    // The sign's place and spacing belong to the locale: German puts a no-break space before it,
    // and Turkish puts the sign first.
    const Case cases[] = {
        {"en_US", QStringLiteral("60%")},
        {"de_DE", QStringLiteral("60\u00A0%")},
        {"tr_TR", QStringLiteral("%60")},
    };
    // A default-built QLocale is a copy of the current default. It is kept because setDefault acts
    // on the whole process and would otherwise change the texts in later tests.
    const QLocale before;
    store.setValue(SettingsKey::opacity, 0.6);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
        EXPECT_EQ(GeneralSettingsTab::opacityText(0.6), c.text);
        // Made anew for each case, after the default locale is set, so that its label is first
        // written under that locale.
        GeneralSettingsTab tab(store, loginItem);
        EXPECT_EQ(tab.opacityLabel()->text(), c.text);
    }
    QLocale::setDefault(before);
}

TEST_F(GeneralSettingsTabTest, LaunchAtLoginStartsFromTheSystemAndFlipsBackWhenRefused)
{
    // Set before the tab is made, because the toggle takes its first state from the login item.
    loginItem.enabled = true;
    GeneralSettingsTab tab(store, loginItem);
    EXPECT_TRUE(tab.launchAtLoginToggle()->isChecked());

    tab.launchAtLoginToggle()->click();
    EXPECT_FALSE(tab.launchAtLoginToggle()->isChecked());
    EXPECT_FALSE(loginItem.enabled);

    // The item is off now, so the next click asks for on. The refusal leaves the toggle unchecked
    // again.
    loginItem.refuses = true;
    tab.launchAtLoginToggle()->click();
    EXPECT_FALSE(tab.launchAtLoginToggle()->isChecked());
    // Two clicks give exactly two requests: off, then on. Flipping the toggle back after the
    // refusal must not send a third.
    EXPECT_EQ(loginItem.requests, (QList<bool>{false, true}));
}

TEST_F(GeneralSettingsTabTest, LaunchAtLoginWritesTheAutostartEntryAndAReadOnlyFolderFlipsBack)
{
    // Only the path is formed here; the folder does not exist yet, so turning the toggle on has to
    // create it as well as the entry.
    const QString folder = dir.filePath("autostart");
    // A program that exists: an entry naming a missing one reads as off.
    XdgLoginItem item(folder, QCoreApplication::applicationFilePath());
    {
        GeneralSettingsTab tab(store, item);
        EXPECT_FALSE(tab.launchAtLoginToggle()->isChecked());
        tab.launchAtLoginToggle()->click();
        EXPECT_TRUE(QFile::exists(item.filePath()));
    }
    {
        // Made anew, the tab reads the entry.
        GeneralSettingsTab tab(store, item);
        EXPECT_TRUE(tab.launchAtLoginToggle()->isChecked());
        tab.launchAtLoginToggle()->click();
        EXPECT_FALSE(QFile::exists(item.filePath()));
    }
}

TEST_F(GeneralSettingsTabTest, AnAutostartFolderThatCannotBeWrittenFlipsTheToggleBack)
{
    struct Case {
        const char* name;
        bool readOnly;  // else a file stands where the folder should be
    };
    for (const Case& c : {Case{"read-only folder", true}, Case{"file in the way", false}}) {
        SCOPED_TRACE(c.name);
        // Permission bits do not stop root, so under root this case could not fail as it is meant
        // to.
        if (c.readOnly && geteuid() == 0)
            continue;  // root writes into read-only folders
        QTemporaryDir root;
        const QString folder = root.filePath("autostart");
        if (c.readOnly) {
            ASSERT_TRUE(QDir().mkpath(folder));
            // Read and execute without write: the folder can be listed and entered, but no entry
            // can be created in it.
            ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        } else {
            // Opening for writing creates an empty file under the folder's name, so the folder can
            // neither be made nor written into.
            QFile blocker(folder);
            ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        }
        XdgLoginItem item(folder, "/usr/bin/kovra-monitor");
        GeneralSettingsTab tab(store, item);
        tab.launchAtLoginToggle()->click();
        EXPECT_FALSE(tab.launchAtLoginToggle()->isChecked());
        // The item is asked too, so the toggle and the system must agree that nothing was turned
        // on.
        EXPECT_FALSE(item.isEnabled());
        // Gives the write permission back before the temporary folder goes out of scope and
        // removes what is in it.
        if (c.readOnly)
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
}

}  // namespace
}  // namespace kovra
