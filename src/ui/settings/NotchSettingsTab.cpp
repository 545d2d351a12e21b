/*
 * Builds the notch's settings page from sections of toggles and steppers, each registered under
 * its settings key. The key drives everything afterwards: a toggle writes to it, and a change
 * notice looks up the toggle by it. Each notice also recomputes which controls are enabled, since
 * some depend on keys that have no toggle in this page's table. That step reads the tables without
 * checking, so it may run only once all the controls exist.
 */
#include "ui/settings/NotchSettingsTab.h"

#include "core/Settings.h"
#include "core/SettingsKey.h"
#include "ui/settings/Stepper.h"
#include "ui/settings/TabOrderEditor.h"

#include <QCheckBox>
#include <QLabel>

namespace kovra {

NotchSettingsTab::NotchSettingsTab(Settings& settings, QWidget* parent)
    : FormPage(parent)
    , m_settings(settings)
{
    auto* tabs = new FormSection(QStringLiteral("Notch tabs"), this);
    m_editor = new TabOrderEditor(settings, tabs);
    tabs->addRow(m_editor);
    tabs->setFooter(
        QStringLiteral("Drag the handle or the preview icons to reorder. Turning a tab off also turns its module off."));
    addSection(tabs);

    auto* music = new FormSection(QStringLiteral("Music"), this);
    addToggle(music, SettingsKey::showNowPlaying, QStringLiteral("Now playing in Home and Stats"));
    addToggle(music, SettingsKey::notchMusic, QStringLiteral("Show playing music beside the notch"));
    addSection(music);

    // Kept as a member because the whole section is enabled or disabled as one.
    m_focusTimer = new FormSection(QStringLiteral("Focus timer"), this);
    addStepper(m_focusTimer, SettingsKey::focusMinutes, QStringLiteral("Focus "), QStringLiteral(" min"), 5, 90, 5);
    addStepper(m_focusTimer, SettingsKey::shortBreakMinutes, QStringLiteral("Short break "), QStringLiteral(" min"), 1,
               30, 1);
    addStepper(m_focusTimer, SettingsKey::longBreakMinutes, QStringLiteral("Long break "), QStringLiteral(" min"), 5, 60,
               5);
    addStepper(m_focusTimer, SettingsKey::pomodoroRounds, QStringLiteral("Long break after "),
               QStringLiteral(" sessions"), 2, 8, 1);
    addToggle(m_focusTimer, SettingsKey::pomodoroAutoStart, QStringLiteral("Start the next session automatically"));
    m_focusTimer->addRow(FormSection::caption(QStringLiteral("New lengths apply from the next session or after Reset.")));
    addSection(m_focusTimer);

    auto* alerts = new FormSection(QStringLiteral("Notch notifications"), this);
    addToggle(alerts, SettingsKey::batteryAlerts, QStringLiteral("Battery alerts"));
    // The two battery ranges meet at 50, so a low limit within its range cannot be above a high
    // limit within its own.
    addStepper(alerts, SettingsKey::lowBattery, QStringLiteral("Low battery at "), QStringLiteral("%"), 5, 50, 5);
    addStepper(alerts, SettingsKey::highBattery, QStringLiteral("Unplug reminder at "), QStringLiteral("%"), 50, 100, 5);
    addToggle(alerts, SettingsKey::tempAlerts, QStringLiteral("High temperature alert"));
    addStepper(alerts, SettingsKey::tempLimit, QStringLiteral("Alert at "), QStringLiteral("°C"), 60, 105, 5);
    addSection(alerts);

    // Sets the starting state, and has to follow the last add call because it dereferences
    // controls looked up by key.
    syncEnabled();
    connect(&m_settings, &Settings::changed, this, [this](const QString& key) {
        // The lookup gives null for a key without a toggle here, such as a stepper's key, and then
        // only the enabled states are refreshed.
        if (QCheckBox* toggle = m_toggles.value(key)) {
            // Blocked so that showing a stored value does not write it again.
            const QSignalBlocker blocker(toggle);
            toggle->setChecked(m_settings.boolValue(key));
        }
        syncEnabled();
    });
}

QCheckBox* NotchSettingsTab::addToggle(FormSection* section, const QString& key, const QString& label)
{
    auto* toggle = new QCheckBox(label, section);
    toggle->setChecked(m_settings.boolValue(key));
    // Connected after the stored value is loaded, so loading writes nothing. The key is captured
    // by copy because the slot runs long after the reference parameter is gone.
    connect(toggle, &QCheckBox::toggled, this, [this, key](bool on) { m_settings.setValue(key, on); });
    section->addRow(toggle);
    m_toggles.insert(key, toggle);
    return toggle;
}

Stepper* NotchSettingsTab::addStepper(FormSection* section, const QString& key, const QString& prefix,
                                      const QString& suffix, int minimum, int maximum, int step)
{
    auto* stepper = new Stepper(m_settings, key, prefix, suffix, minimum, maximum, step, section);
    section->addRow(stepper);
    // Registered by key so that syncEnabled and the stepper getter can find it.
    m_steppers.insert(key, stepper);
    return stepper;
}

void NotchSettingsTab::syncEnabled()
{
    // Now playing can appear in Home or Stats, so one of them is enough. With both off the toggle
    // is greyed but keeps its checked state.
    const bool hasMusicPlace = m_settings.boolValue(SettingsKey::showHome) || m_settings.boolValue(SettingsKey::showStats);
    m_toggles.value(SettingsKey::showNowPlaying)->setEnabled(hasMusicPlace);
    // Disabling the section disables every row inside it, so its steppers and toggle need no calls
    // of their own.
    m_focusTimer->setEnabled(m_settings.boolValue(SettingsKey::showPomodoro));
    const bool battery = m_settings.boolValue(SettingsKey::batteryAlerts);
    m_steppers.value(SettingsKey::lowBattery)->setEnabled(battery);
    m_steppers.value(SettingsKey::highBattery)->setEnabled(battery);
    m_steppers.value(SettingsKey::tempLimit)->setEnabled(m_settings.boolValue(SettingsKey::tempAlerts));
}

}  // namespace kovra
