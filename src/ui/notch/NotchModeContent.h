#pragma once

#include "core/NotchGeometry.h"
#include "core/NotchTab.h"
#include "ui/notch/IncomingPromptView.h"
#include "ui/notch/NotchViewActions.h"

#include <QPointer>
#include <QWidget>

#include <optional>

namespace kovra {

class Monitor;
class SymbolLabel;

// What the notch shows below the hardware notch in one mode: the alert line, the selected tab (or the
// note that every tab is off), the running transfers, or the phone's question. Collapsed and music have
// none (make() answers null).
class NotchModeContent : public QWidget {
    Q_OBJECT
public:
    static NotchModeContent* make(NotchMode mode, Monitor& monitor, const NotchViewActions& actions,
                                  QWidget* parent);

    NotchMode mode() const { return m_mode; }

    // Follows the model: the alert's text, the tab shown (`currentTab`, none when every tab is off), the
    // question on screen.
    void sync(std::optional<NotchTab> currentTab);

    SymbolLabel* alertLine() const { return m_alertLine; }
    QWidget* tabView() const { return m_tabView; }
    IncomingPromptView* promptView() const { return m_promptView; }
    TransfersView* transfersView() const { return m_transfers; }

private:
    NotchModeContent(NotchMode mode, Monitor& monitor, const NotchViewActions& actions, QWidget* parent);
    void showTab(std::optional<NotchTab> tab);
    void syncPrompt();
    QWidget* makeTabView(NotchTab tab);
    QWidget* makeShelfView();

    NotchMode m_mode;
    Monitor& m_monitor;
    const NotchViewActions& m_actions;
    SymbolLabel* m_alertLine = nullptr;
    TransfersView* m_transfers = nullptr;
    QPointer<QWidget> m_tabView;
    std::optional<NotchTab> m_shownTab;
    QPointer<IncomingPromptView> m_promptView;
};

}  // namespace kovra
