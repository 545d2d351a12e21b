/*
 * Fills a form page with a single section, passing the link, settings and clock straight through
 * to it.
 */
#include "ui/settings/PhoneSettingsTab.h"

#include "ui/settings/PhoneLinkSection.h"

namespace kovra {

PhoneSettingsTab::PhoneSettingsTab(PhoneLink& link, Settings& settings, std::function<QDateTime()> now, QWidget* parent)
    : FormPage(parent)
{
    m_section = new PhoneLinkSection(link, settings, std::move(now), this);
    addSection(m_section);
}

}  // namespace kovra
