#pragma once

#include <QSpinBox>
#include <QString>

namespace kovra {

class Settings;

// A stepper bound to a whole-number setting: its text is the whole label ("Focus 25 min"), changed only by
// its arrows, the arrow keys or the wheel, in steps within its range; each change writes the key at once.
// The wheel steps it only once it has the keyboard: over an unfocused stepper it scrolls the page.
class Stepper : public QSpinBox {
    Q_OBJECT
public:
    Stepper(Settings& settings, const QString& key, const QString& prefix, const QString& suffix, int minimum,
            int maximum, int step, QWidget* parent = nullptr);

    // The label as shown, also the accessible name.
    QString label() const { return text(); }

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    void readSetting();

    Settings& m_settings;
    QString m_key;
};

}  // namespace kovra
