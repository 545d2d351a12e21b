/*
 * Stacks a tab widget with the settings pages over a backdrop view in a window of fixed size. The
 * constructor assembles everything and hands each page the settings, the link or the services it
 * works with. The backdrop sits outside the layout, so the resize handler has to keep it as large
 * as the window.
 */
#include "ui/SettingsWindow.h"

#include "ui/ClipboardNotesSettingsTab.h"
#include "ui/GeneralSettingsTab.h"
#include "ui/Icons.h"
#include "ui/NotchSettingsTab.h"
#include "ui/PhoneSettingsTab.h"
#include "ui/VisualEffectView.h"
#include "ui/WindowLook.h"

#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace kovra {

SettingsWindow::SettingsWindow(Settings& settings, PhoneLink& link, Services services, QWidget* parent)
    : QWidget(parent)
{
    windowlook::setFixedWindowStyle(*this, QStringLiteral("Kovra Monitor Settings"), kSize);
    // The backdrop shows through every tab: the window itself is left clear.
    setAttribute(Qt::WA_TranslucentBackground);
    // Made before the tab widget because later siblings stack above earlier ones: created
    // afterwards, it would cover the tabs.
    m_backdrop = new VisualEffectView(this);
    m_backdrop->setGeometry(rect());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 0);
    m_tabs = new QTabWidget(this);
    m_tabs->setDocumentMode(true);
    // These two calls must follow setDocumentMode(), which sets both tab bar properties itself.
    m_tabs->tabBar()->setExpanding(false);
    m_tabs->tabBar()->setDrawBase(false);
    m_tabs->setStyleSheet(QStringLiteral("QTabWidget::tab-bar { alignment: center; }"
                                         "QTabWidget::pane { border: none; background: transparent; }"));
    const QColor iconColour(Qt::white);
    // services.loginItem is dereferenced here, so it must not be null.
    m_general = new GeneralSettingsTab(settings, *services.loginItem, m_tabs);
    m_notch = new NotchSettingsTab(settings, m_tabs);
    // `reveal`, and `now` below, are moved out of `services`: neither may be read from it again
    // after its page is made.
    m_clipboardNotes = new ClipboardNotesSettingsTab(
        settings, {services.notesPath, services.home, std::move(services.reveal)}, m_tabs);
    m_phone = new PhoneSettingsTab(link, settings, std::move(services.now), m_tabs);
    m_tabs->addTab(m_general, icons::icon(QStringLiteral("gearshape"), iconColour), QStringLiteral("General"));
    m_tabs->addTab(m_notch, icons::icon(QStringLiteral("rectangle.topthird.inset.filled"), iconColour),
                   QStringLiteral("Notch"));
    // The doubled ampersand shows as a single one; alone it would mark a mnemonic.
    m_tabs->addTab(m_clipboardNotes, icons::icon(QStringLiteral("doc.on.clipboard"), iconColour),
                   QStringLiteral("Clipboard && Notes"));
    m_tabs->addTab(m_phone, icons::icon(QStringLiteral("iphone"), iconColour), QStringLiteral("Phone link"));
    m_tabs->setCurrentIndex(0);
    layout->addWidget(m_tabs);
}

void SettingsWindow::resizeEvent(QResizeEvent* event)
{
    m_backdrop->setGeometry(rect());
    QWidget::resizeEvent(event);
}

}  // namespace kovra
