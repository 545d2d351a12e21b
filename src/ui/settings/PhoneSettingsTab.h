#pragma once

#include "ui/settings/FormSection.h"

#include <QDateTime>

#include <functional>

namespace kovra {

class PhoneLink;
class PhoneLinkSection;
class Settings;

// The settings window's Phone link tab: the phone-link section, the same one the pairing window shows.
class PhoneSettingsTab : public FormPage {
    Q_OBJECT
public:
    PhoneSettingsTab(PhoneLink& link, Settings& settings, std::function<QDateTime()> now = QDateTime::currentDateTime,
                     QWidget* parent = nullptr);

    PhoneLinkSection* section() const { return m_section; }

private:
    PhoneLinkSection* m_section = nullptr;
};

}  // namespace kovra
