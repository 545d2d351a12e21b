/*
 * Ties a spin box to one settings key in both directions. A step writes the key; a change of the
 * key made elsewhere is read back with signals blocked, so it is not written again.
 */
#include "ui/settings/Stepper.h"

#include "core/Settings.h"

#include <QLineEdit>
#include <QWheelEvent>

#include <algorithm>

namespace kovra {

Stepper::Stepper(Settings& settings, const QString& key, const QString& prefix, const QString& suffix, int minimum,
                 int maximum, int step, QWidget* parent)
    : QSpinBox(parent)
    , m_settings(settings)
    , m_key(key)
{
    setRange(minimum, maximum);
    setSingleStep(step);
    setPrefix(prefix);
    setSuffix(suffix);
    // Values move only in steps, never by typing.
    lineEdit()->setReadOnly(true);
    setButtonSymbols(QAbstractSpinBox::PlusMinus);
    setFocusPolicy(Qt::StrongFocus);
    // Read before the connections exist, so showing the stored value writes nothing.
    readSetting();
    connect(this, &QSpinBox::valueChanged, this, [this](int value) {
        setAccessibleName(text());
        if (m_settings.intValue(m_key) != value)
            m_settings.setValue(m_key, value);
    });
    connect(&m_settings, &Settings::changed, this, [this](const QString& changed) {
        if (changed == m_key)
            readSetting();
    });
}

void Stepper::wheelEvent(QWheelEvent* event)
{
    if (!hasFocus()) {
        event->ignore();
        return;
    }
    QSpinBox::wheelEvent(event);
}

void Stepper::readSetting()
{
    const qint64 stored = m_settings.intValue(m_key);
    const QSignalBlocker blocker(this);
    // Clamped while still 64 bits wide, so a huge stored number cannot wrap. In a range of 5 to
    // 60, a stored 100 shows as 60.
    setValue(int(std::clamp<qint64>(stored, minimum(), maximum())));
    setAccessibleName(text());
}

}  // namespace kovra
