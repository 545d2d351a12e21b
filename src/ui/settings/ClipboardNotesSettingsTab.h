#pragma once

#include "ui/settings/FormSection.h"

#include <functional>

class QLabel;
class QPushButton;

namespace kovra {

class Settings;
class Stepper;

// The settings window's Clipboard & Notes tab: how many copies the clipboard history keeps, and where the
// note is saved with a button that shows it in the file manager.
class ClipboardNotesSettingsTab : public FormPage {
    Q_OBJECT
public:
    struct Place {
        QString notesPath;  // the notes file
        QString home;       // the user's home folder, shown as "~"
        std::function<void(const QString& path)> reveal;
    };

    ClipboardNotesSettingsTab(Settings& settings, Place place, QWidget* parent = nullptr);

    Stepper* sizeStepper() const { return m_size; }
    QLabel* savedTo() const { return m_savedTo; }
    QPushButton* showInFinder() const { return m_reveal; }

private:
    Place m_place;
    Stepper* m_size = nullptr;
    QLabel* m_savedTo = nullptr;
    QPushButton* m_reveal = nullptr;
};

}  // namespace kovra
