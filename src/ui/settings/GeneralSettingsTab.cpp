/*
 * Ties sliders and check boxes to the stored settings in both directions. A user's change is
 * written at once, and a change notice for one of the three appearance keys reloads all three
 * controls with their signals blocked, so loading never writes back. Launch at login stands apart:
 * it goes through the login item, which may refuse, and is not reloaded later. The settings and
 * the login item are held by reference and have to outlive the page.
 */
#include "ui/settings/GeneralSettingsTab.h"

#include "core/PercentFormatter.h"
#include "core/Settings.h"
#include "core/SettingsKey.h"
#include "system/LoginItem.h"
#include "ui/looks/Theme.h"
#include "ui/settings/AppearancePreview.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QSlider>

#include <cmath>

namespace kovra {

namespace {

// The sliders are continuous to the eye: a thousandth of their range per position.
constexpr int kSliderScale = 1000;
// A fixed width keeps the slider from changing length as its text gains or loses digits.
constexpr int kValueWidth = 40;

// Turns a setting into a whole slider position, so 0.6 becomes 600. A NaN or infinite value gives
// 0, which the slider then clamps to its own minimum, 300 for opacity.
int sliderPosition(double value)
{
    return std::isfinite(value) ? int(std::lround(value * kSliderScale)) : 0;
}

QSlider* makeSlider(double minimum, double maximum, QWidget* parent)
{
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setRange(sliderPosition(minimum), sliderPosition(maximum));
    // With a scale of 1000 a single step is 10 positions, or 0.01, and a page step is 100, or 0.1.
    slider->setSingleStep(kSliderScale / 100);
    slider->setPageStep(kSliderScale / 10);
    slider->setMinimumWidth(180);
    return slider;
}

QLabel* makeValueLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(theme::monospacedDigitFont(12));
    label->setFixedWidth(kValueWidth);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// A slider with its value text beside it, as one row value.
QWidget* sliderWithValue(QSlider* slider, QLabel* value, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(slider, 1);
    layout->addWidget(value);
    return box;
}

}  // namespace

QString GeneralSettingsTab::opacityText(double opacity)
{
    return formatPercent(opacity);
}

QString GeneralSettingsTab::hoverDelayText(double seconds)
{
    // Two decimals are always written, so 0.2 reads "0.20s".
    return QString::number(seconds, 'f', 2) + u's';
}

GeneralSettingsTab::GeneralSettingsTab(Settings& settings, LoginItem& loginItem, QWidget* parent)
    : FormPage(parent)
    , m_settings(settings)
    , m_loginItem(loginItem)
{
    auto* appearance = new FormSection(QStringLiteral("Appearance"), this);
    m_preview = new AppearancePreview(settings, appearance);
    appearance->addRow(m_preview);

    m_opacity = makeSlider(0.3, 1.0, appearance);
    m_opacityText = makeValueLabel(appearance);
    // The row's value is the box around slider and text, so the label would name only the box. The
    // slider needs its own name for screen readers.
    m_opacity->setAccessibleName(QStringLiteral("Background opacity"));
    appearance->addLabelledRow(QStringLiteral("Background opacity"), sliderWithValue(m_opacity, m_opacityText, appearance));

    m_blur = new QCheckBox(QStringLiteral("Blur what's behind the notch"), appearance);
    appearance->addRow(m_blur);

    m_hoverDelay = makeSlider(0.0, 1.0, appearance);
    m_hoverDelayText = makeValueLabel(appearance);
    m_hoverDelay->setAccessibleName(QStringLiteral("Hover delay"));
    appearance->addLabelledRow(QStringLiteral("Hover delay"), sliderWithValue(m_hoverDelay, m_hoverDelayText, appearance));
    addSection(appearance);

    auto* general = new FormSection(QStringLiteral("General"), this);
    m_launchAtLogin = new QCheckBox(QStringLiteral("Launch at login"), general);
    // Read from the system once, when the tab is made.
    m_launchAtLogin->setChecked(m_loginItem.isEnabled());
    general->addRow(m_launchAtLogin);
    addSection(general);

    // The controls are filled before any signal is connected, so building the page writes no
    // settings.
    readSettings();
    connect(m_opacity, &QSlider::valueChanged, this, [this](int position) {
        m_settings.setValue(SettingsKey::opacity, double(position) / kSliderScale);
    });
    connect(m_hoverDelay, &QSlider::valueChanged, this, [this](int position) {
        m_settings.setValue(SettingsKey::hoverDelay, double(position) / kSliderScale);
    });
    connect(m_blur, &QCheckBox::toggled, this, [this](bool on) { m_settings.setValue(SettingsKey::blur, on); });
    connect(m_launchAtLogin, &QCheckBox::toggled, this, &GeneralSettingsTab::setLaunchAtLogin);
    // Other keys are ignored here, as nothing on this page shows them.
    connect(&m_settings, &Settings::changed, this, [this](const QString& key) {
        if (key == SettingsKey::opacity || key == SettingsKey::blur || key == SettingsKey::hoverDelay)
            readSettings();
    });
}

void GeneralSettingsTab::readSettings()
{
    const double opacity = m_settings.doubleValue(SettingsKey::opacity);
    const double hoverDelay = m_settings.doubleValue(SettingsKey::hoverDelay);
    {
        // Without the blockers, loading would store the slider's rounded or clamped position over
        // the real value. A stored 0.3334 would sit at 333 and be written back as 0.333.
        const QSignalBlocker opacityBlocker(m_opacity);
        const QSignalBlocker hoverBlocker(m_hoverDelay);
        const QSignalBlocker blurBlocker(m_blur);
        m_opacity->setValue(sliderPosition(opacity));
        m_hoverDelay->setValue(sliderPosition(hoverDelay));
        m_blur->setChecked(m_settings.boolValue(SettingsKey::blur));
    }
    // The texts come from the stored values, not from the slider positions, so they are not
    // limited to the slider's steps or range.
    m_opacityText->setText(opacityText(opacity));
    m_hoverDelayText->setText(hoverDelayText(hoverDelay));
}

void GeneralSettingsTab::setLaunchAtLogin(bool enabled)
{
    if (m_loginItem.setEnabled(enabled))
        return;
    // Refused: the bell, and the switch shows the old state again.
    QApplication::beep();
    // Setting the box back would otherwise emit toggled and call this method again with the
    // opposite value.
    const QSignalBlocker blocker(m_launchAtLogin);
    m_launchAtLogin->setChecked(!enabled);
}

}  // namespace kovra
