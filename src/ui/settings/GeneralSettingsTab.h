#pragma once

#include "ui/settings/FormSection.h"

class QCheckBox;
class QLabel;
class QSlider;

namespace kovra {

class AppearancePreview;
class LoginItem;
class Settings;

// The settings window's first tab: the notch's looks with a live preview, the hover delay, and launch at
// login.
class GeneralSettingsTab : public FormPage {
    Q_OBJECT
public:
    GeneralSettingsTab(Settings& settings, LoginItem& loginItem, QWidget* parent = nullptr);

    // The opacity as shown beside its slider, "60%".
    static QString opacityText(double opacity);
    // The hover delay as shown beside its slider, in seconds with two decimals and an "s".
    static QString hoverDelayText(double seconds);

    AppearancePreview* preview() const { return m_preview; }
    QSlider* opacitySlider() const { return m_opacity; }
    QLabel* opacityLabel() const { return m_opacityText; }
    QCheckBox* blurToggle() const { return m_blur; }
    QSlider* hoverDelaySlider() const { return m_hoverDelay; }
    QLabel* hoverDelayLabel() const { return m_hoverDelayText; }
    QCheckBox* launchAtLoginToggle() const { return m_launchAtLogin; }

private:
    void readSettings();
    void setLaunchAtLogin(bool enabled);

    Settings& m_settings;
    LoginItem& m_loginItem;
    AppearancePreview* m_preview = nullptr;
    QSlider* m_opacity = nullptr;
    QLabel* m_opacityText = nullptr;
    QCheckBox* m_blur = nullptr;
    QSlider* m_hoverDelay = nullptr;
    QLabel* m_hoverDelayText = nullptr;
    QCheckBox* m_launchAtLogin = nullptr;
};

}  // namespace kovra
