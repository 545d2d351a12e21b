/*
 * Builds the widget for one mode and keeps it in step with the monitor. The constructor lays out
 * the parts that last as long as the page, the alert line or the transfers. The tab view and the
 * prompt are created only in sync(), so an open or prompt page stays empty until its first sync.
 * NotchView makes a new page when the mode changes and calls sync() again on each model or
 * settings signal it listens to.
 */
#include "ui/notch/NotchModeContent.h"

#include "model/Monitor.h"
#include "ui/looks/ElidedLabel.h"
#include "ui/looks/SymbolLabel.h"
#include "ui/looks/Theme.h"
#include "ui/notch/IncomingPromptView.h"
#include "ui/notch/NotchHeader.h"
#include "ui/tabs/ClipboardView.h"
#include "ui/tabs/HomeView.h"
#include "ui/tabs/NotesView.h"
#include "ui/tabs/NowPlayingCard.h"
#include "ui/tabs/PomodoroView.h"
#include "ui/tabs/ShelfView.h"
#include "ui/tabs/StatsView.h"

#include <QLabel>
#include <QVBoxLayout>

namespace kovra {

namespace {

const QString kAllModulesOff = QStringLiteral("All modules are off. Turn one on in Settings.");

QString pageName(NotchMode mode)
{
    return QString::fromLatin1(notchModeName(mode)) + QStringLiteral("Page");
}

}  // namespace

NotchModeContent* NotchModeContent::make(NotchMode mode, Monitor& monitor, const NotchViewActions& actions,
                                         QWidget* parent)
{
    // Callers must expect null here: NotchView then simply has no page for that mode.
    if (!takesPointer(mode))
        return nullptr;
    return new NotchModeContent(mode, monitor, actions, parent);
}

// Monitor and actions are kept by reference, so both must stay valid for as long as the page can
// be synced or its buttons pressed. NotchView passes its own member for the actions.
NotchModeContent::NotchModeContent(NotchMode mode, Monitor& monitor, const NotchViewActions& actions,
                                   QWidget* parent)
    : QWidget(parent), m_mode(mode), m_monitor(monitor), m_actions(actions)
{
    setObjectName(pageName(mode));
    setAttribute(Qt::WA_TranslucentBackground);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    if (mode == NotchMode::alert) {
        m_alertLine = new SymbolLabel(QStringLiteral("exclamationmark.circle"), QString(),
                                      theme::systemFont(12, QFont::DemiBold), this);
        m_alertLine->setObjectName(QStringLiteral("alertLine"));
        // Shrinks a little before it cuts the text short.
        m_alertLine->label()->setMinimumScale(0.8);
        stack->addWidget(m_alertLine, 0, Qt::AlignHCenter | Qt::AlignTop);
    } else if (mode == NotchMode::transfer) {
        m_transfers = new TransfersView(m_actions.cancelTransfer, this);
        // The transfers object is optional; without one the view is still laid out but follows
        // nothing.
        if (m_actions.transfers)
            m_transfers->follow(m_actions.transfers);
        stack->addWidget(m_transfers, 0, Qt::AlignTop);
    }
    // A tab takes the whole area (some centre their content in it); the other modes sit at the top.
    if (mode != NotchMode::open)
        stack->addStretch(1);
}

void NotchModeContent::sync(std::optional<NotchTab> currentTab)
{
    // Each mode is named and there is no default, so a compiler can warn here when a mode is
    // added. Transfers need no work because their view was told what to follow in the constructor.
    switch (m_mode) {
    // The text may already be gone while the page is still in alert mode; the line is then blank.
    case NotchMode::alert: m_alertLine->setText(m_monitor.alertText().value_or(QString())); break;
    case NotchMode::open: showTab(currentTab); break;
    case NotchMode::prompt: syncPrompt(); break;
    case NotchMode::collapsed:
    case NotchMode::music:
    case NotchMode::transfer: break;
    }
}

QWidget* NotchModeContent::makeTabView(NotchTab tab)
{
    // Tabs whose views are not built yet show an empty area.
    const auto empty = [tab] {
        auto* area = new QWidget;
        area->setObjectName(tab.rawValue() + QStringLiteral("Tab"));
        area->setAccessibleName(tabTitle(tab));
        return area;
    };
    switch (tab) {
    case NotchTab::home: return new HomeView(m_monitor);
    case NotchTab::stats: {
        auto* stats = new StatsView(m_monitor);
        stats->setNowPlayingCard(new NowPlayingCard(m_monitor));
        return stats;
    }
    case NotchTab::pomodoro: return new PomodoroView(m_monitor.pomodoro());
    case NotchTab::shelf: return makeShelfView();
    case NotchTab::clipboard: return new ClipboardView(m_monitor);
    case NotchTab::notes: return new NotesView(m_monitor);
    }
    return empty();
}

QWidget* NotchModeContent::makeShelfView()
{
    ShelfView::Services services;
    services.workspace = m_actions.workspace;
    services.thumbnails = m_actions.thumbnails;
    services.transfers = m_actions.transfers;
    services.cancelTransfer = m_actions.cancelTransfer;
    return new ShelfView(m_monitor, std::move(services));
}

void NotchModeContent::showTab(std::optional<NotchTab> tab)
{
    // An unchanged tab keeps its view, and with it whatever state the view holds, across the many
    // syncs. The test for a view is needed as well: m_shownTab starts out empty, which equals "no
    // tab", so without it the note that all modules are off would never be built on a fresh page.
    if (m_tabView && tab == m_shownTab)
        return;
    if (m_tabView) {
        m_tabView->hide();
        // Later: the switch may come from a button inside it.
        m_tabView->deleteLater();
    }
    QWidget* view = nullptr;
    if (tab) {
        view = makeTabView(*tab);
    } else {
        auto* label = new QLabel(kAllModulesOff);
        label->setObjectName(QStringLiteral("allModulesOff"));
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        QPalette secondary = label->palette();
        secondary.setColor(QPalette::WindowText, theme::secondaryText());
        label->setPalette(secondary);
        view = label;
    }
    // The view was created without a parent. Setting one hands over ownership, and since setParent
    // leaves a widget hidden, the show() below is required.
    view->setParent(this);
    // The stretch of 1 lets the view fill the page, as open mode has no trailing stretch. An
    // outgoing view still waiting for deletion is hidden, so the layout gives it no room.
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, view, 1);
    view->show();
    m_tabView = view;
    m_shownTab = tab;
}

// Builds the prompt view when a question is first seen and passes later questions to the existing
// view instead of building another.
void NotchModeContent::syncPrompt()
{
    const std::optional<IncomingPrompt>& incoming = m_monitor.incoming();
    if (incoming && m_promptView) {
        m_promptView->setPrompt(*incoming);
        return;
    }
    if (!incoming) {
        // The question went a moment before the mode follows: nothing below the header area.
        if (m_promptView) {
            m_promptView->hide();
            m_promptView->deleteLater();
        }
        return;
    }
    // The prompt on screen is the model's question; the answers go to whichever that is when pressed.
    const auto decide = [this](bool accept) {
        // The question is looked up at the press, not captured when the view is built. If it has
        // gone by then, or no handler was given, the press does nothing.
        if (m_actions.decide && m_monitor.incoming())
            m_actions.decide(*m_monitor.incoming(), accept);
    };
    const auto saveElsewhere = [this] {
        if (m_actions.saveElsewhere && m_monitor.incoming())
            m_actions.saveElsewhere(*m_monitor.incoming());
    };
    m_promptView = new IncomingPromptView(*incoming, decide, saveElsewhere, this);
    // Index 0 puts the prompt above the stretch added by the constructor, which keeps it at the
    // top of the page.
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, m_promptView);
    m_promptView->show();
}

}  // namespace kovra
