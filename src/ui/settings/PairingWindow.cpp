/*
 * Wraps a single phone link section in a scrolling form page that fills a fixed-size window.
 */
#include "ui/settings/PairingWindow.h"

#include "ui/settings/FormSection.h"
#include "ui/settings/PhoneLinkSection.h"
#include "ui/settings/WindowLook.h"

#include <QVBoxLayout>

namespace kovra {

PairingWindow::PairingWindow(PhoneLink& link, Settings& settings, std::function<QDateTime()> now, QWidget* parent)
    : QWidget(parent)
{
    windowlook::setFixedWindowStyle(*this, QStringLiteral("Pair phone"), kSize);
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* page = new FormPage(this);
    // Narrower than the page's default margins of 20 and 12, leaving the section more of the fixed
    // window.
    page->setMargins(16, 6);
    m_section = new PhoneLinkSection(link, settings, std::move(now), page);
    page->addSection(m_section);
    layout->addWidget(page);
}

}  // namespace kovra
