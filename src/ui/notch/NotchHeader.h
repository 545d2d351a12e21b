#pragma once

#include "core/NotchTab.h"
#include "system/SystemReaders.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;

namespace kovra {

class CircleButton;
class Settings;
class SymbolLabel;

// The tab's title and symbol in the header.
QString tabTitle(NotchTab tab);
QString tabSymbol(NotchTab tab);

// The tabs the header shows: the stored order, without the tabs the settings turn off.
QList<NotchTab> visibleTabs(const Settings& settings);
// The tab shown: the selected one when it is visible, else the first visible; none when none is.
std::optional<NotchTab> shownTab(const QList<NotchTab>& visible, NotchTab selected);

// The battery symbol: charging while plugged in, else the level rounded to the nearest quarter.
QString batterySymbol(const BatteryReading& battery);
// The level as the header shows it, "87%".
QString batteryText(const BatteryReading& battery);

// The row at the top of the open notch: the tab buttons on the left, a gap as wide as the hardware notch
// behind the camera, and on the right the battery level and the pair, settings and quit buttons.
class NotchHeader : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(NotchTab)> selectTab;
        std::function<void()> openPairing;
        std::function<void()> openSettings;
        std::function<void()> quit;
    };

    NotchHeader(double notchWidth, Actions actions, QWidget* parent = nullptr);

    // One button per tab, in this order; `current` is drawn active.
    void setTabs(const QList<NotchTab>& tabs, std::optional<NotchTab> current);
    void setBattery(const std::optional<BatteryReading>& battery);

    const QList<CircleButton*>& tabButtons() const { return m_tabButtons; }
    // Shown only while there is a battery reading.
    SymbolLabel* batteryLabel() const { return m_battery; }
    CircleButton* pairButton() const { return m_pair; }
    CircleButton* settingsButton() const { return m_settings; }
    CircleButton* quitButton() const { return m_quit; }

private:
    CircleButton* makeButton(const QString& title, const QString& symbol, const QString& toolTip,
                             const std::function<void()>& action);

    Actions m_actions;
    QHBoxLayout* m_tabRow = nullptr;
    QList<CircleButton*> m_tabButtons;
    QList<NotchTab> m_tabs;
    SymbolLabel* m_battery = nullptr;
    CircleButton* m_pair = nullptr;
    CircleButton* m_settings = nullptr;
    CircleButton* m_quit = nullptr;
};

}  // namespace kovra
