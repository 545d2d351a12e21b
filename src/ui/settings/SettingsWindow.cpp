/*
 * Builds the settings window: a tab bar and a stack of pages above a backdrop that is sized by
 * hand, as it belongs to no layout. Tabs and pages are tied only by their index, so both are
 * filled in one loop and switched together. The callbacks in the services are moved into the pages
 * that use them.
 */
#include "ui/settings/SettingsWindow.h"

#include "ui/looks/Icons.h"
#include "ui/looks/VisualEffectView.h"
#include "ui/settings/ClipboardNotesSettingsTab.h"
#include "ui/settings/GeneralSettingsTab.h"
#include "ui/settings/NotchSettingsTab.h"
#include "ui/settings/PhoneSettingsTab.h"
#include "ui/settings/WindowLook.h"

#include <QTabBar>
#include <QHBoxLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kovra {

SettingsWindow::SettingsWindow(Settings& settings, PhoneLink& link, Services services, QWidget* parent)
    : QWidget(parent)
{
    windowlook::setFixedWindowStyle(*this, QStringLiteral("Kovra Monitor Settings"), kSize);
    // The backdrop shows through every tab: the window itself is left clear.
    setAttribute(Qt::WA_TranslucentBackground);
    // Made before the other children, so it lies beneath them in the stacking order.
    m_backdrop = new VisualEffectView(this);
    m_backdrop->setGeometry(rect());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(4);
    m_tabBar = new QTabBar(this);
    m_tabBar->setExpanding(false);
    m_tabBar->setDrawBase(false);
    m_tabBar->setDocumentMode(true);
    m_tabBar->setFocusPolicy(Qt::TabFocus);
    auto* barRow = new QHBoxLayout;
    barRow->addStretch(1);
    barRow->addWidget(m_tabBar);
    barRow->addStretch(1);
    layout->addLayout(barRow);
    m_pages = new QStackedWidget(this);
    layout->addWidget(m_pages, 1);

    const QColor iconColour(Qt::white);
    // The login item is dereferenced here, so it must not be null.
    m_general = new GeneralSettingsTab(settings, *services.loginItem, m_pages);
    m_notch = new NotchSettingsTab(settings, m_pages);
    m_clipboardNotes = new ClipboardNotesSettingsTab(
        settings, {services.notesPath, services.home, std::move(services.reveal)}, m_pages);
    m_phone = new PhoneSettingsTab(link, settings, std::move(services.now), m_pages);
    struct Tab {
        QWidget* page;
        const char* symbol;
        QString title;
    };
    // A tab's text doubles "&" so it stays a literal ampersand rather than a shortcut mark.
    for (const Tab& tab : {Tab{m_general, "gearshape", QStringLiteral("General")},
                           Tab{m_notch, "rectangle.topthird.inset.filled", QStringLiteral("Notch")},
                           Tab{m_clipboardNotes, "doc.on.clipboard", QStringLiteral("Clipboard && Notes")},
                           Tab{m_phone, "iphone", QStringLiteral("Phone link")}}) {
        // Page and tab are added in the same pass and so share an index: General is 0, Phone link
        // is 3.
        m_pages->addWidget(tab.page);
        m_tabBar->addTab(icons::icon(QString::fromLatin1(tab.symbol), iconColour), tab.title);
    }
    connect(m_tabBar, &QTabBar::currentChanged, m_pages, &QStackedWidget::setCurrentIndex);
    setCurrentIndex(0);
}

int SettingsWindow::currentIndex() const
{
    return m_tabBar->currentIndex();
}

// The tab bar signals only a real change, so the stack is set directly too. An index outside 0 to
// 3 changes neither.
void SettingsWindow::setCurrentIndex(int index)
{
    m_tabBar->setCurrentIndex(index);
    m_pages->setCurrentIndex(index);
}

// Null when the index has no page.
QWidget* SettingsWindow::page(int index) const
{
    return m_pages->widget(index);
}

void SettingsWindow::resizeEvent(QResizeEvent* event)
{
    m_backdrop->setGeometry(rect());
    QWidget::resizeEvent(event);
}

}  // namespace kovra
