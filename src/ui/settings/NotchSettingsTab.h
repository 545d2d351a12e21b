#pragma once

#include "ui/settings/FormSection.h"

#include <QHash>

class QCheckBox;

namespace kovra {

class Settings;
class Stepper;
class TabOrderEditor;

// The settings window's Notch tab: which notch tabs show and in which order, the music options, the
// focus timer's lengths and the notch's alerts. Every control writes its key at once.
class NotchSettingsTab : public FormPage {
    Q_OBJECT
public:
    explicit NotchSettingsTab(Settings& settings, QWidget* parent = nullptr);

    TabOrderEditor* tabOrderEditor() const { return m_editor; }
    QCheckBox* toggle(const QString& key) const { return m_toggles.value(key); }
    Stepper* stepper(const QString& key) const { return m_steppers.value(key); }
    FormSection* focusTimerSection() const { return m_focusTimer; }

private:
    QCheckBox* addToggle(FormSection* section, const QString& key, const QString& label);
    Stepper* addStepper(FormSection* section, const QString& key, const QString& prefix, const QString& suffix,
                        int minimum, int maximum, int step);
    void syncEnabled();

    Settings& m_settings;
    TabOrderEditor* m_editor = nullptr;
    FormSection* m_focusTimer = nullptr;
    QHash<QString, QCheckBox*> m_toggles;
    QHash<QString, Stepper*> m_steppers;
};

}  // namespace kovra
