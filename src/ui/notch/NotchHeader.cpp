/*
 * Lays out a row in two halves around a gap as wide as the camera housing: tab buttons on the
 * left, battery and three fixed buttons on the right. The free functions work out which tabs are
 * shown, which one is current and how a battery reading looks; the widget displays what setTabs
 * and setBattery hand it. A click only goes out through m_actions: the highlight moves when
 * setTabs is called with the new current tab.
 */
#include "ui/notch/NotchHeader.h"

#include "core/Settings.h"
#include "core/SettingsKey.h"
#include "ui/looks/CircleButton.h"
#include "ui/looks/ElidedLabel.h"
#include "ui/looks/SymbolLabel.h"
#include "ui/looks/Theme.h"

#include <QHBoxLayout>

#include <algorithm>
#include <cmath>

namespace kovra {

namespace {

constexpr qreal kButtonSize = 26;
constexpr int kTabSpacing = 6;
constexpr int kRightSpacing = 8;

}  // namespace

// A new tab needs a case here, in tabSymbol and in visibleTabs; without them its title and symbol
// are empty and it is not shown.
QString tabTitle(NotchTab tab)
{
    switch (tab) {
    case NotchTab::home: return QStringLiteral("Home");
    case NotchTab::stats: return QStringLiteral("Stats");
    case NotchTab::pomodoro: return QStringLiteral("Focus");
    case NotchTab::shelf: return QStringLiteral("Shelf");
    case NotchTab::clipboard: return QStringLiteral("Clipboard");
    case NotchTab::notes: return QStringLiteral("Notes");
    }
    return {};
}

QString tabSymbol(NotchTab tab)
{
    switch (tab) {
    case NotchTab::home: return QStringLiteral("house.fill");
    case NotchTab::stats: return QStringLiteral("gauge.with.dots.needle.33percent");
    case NotchTab::pomodoro: return QStringLiteral("timer");
    case NotchTab::shelf: return QStringLiteral("tray");
    case NotchTab::clipboard: return QStringLiteral("doc.on.clipboard");
    case NotchTab::notes: return QStringLiteral("note.text");
    }
    return {};
}

// The tabOrder setting gives the order, and a setting for each tab decides whether it stays in.
// The list is empty when all of them are off, which shownTab answers with nothing.
QList<NotchTab> visibleTabs(const Settings& settings)
{
    const auto isShown = [&settings](NotchTab tab) {
        switch (tab) {
        case NotchTab::home: return settings.boolValue(SettingsKey::showHome);
        case NotchTab::stats: return settings.boolValue(SettingsKey::showStats);
        case NotchTab::pomodoro: return settings.boolValue(SettingsKey::showPomodoro);
        case NotchTab::shelf: return settings.boolValue(SettingsKey::showShelf);
        case NotchTab::clipboard: return settings.boolValue(SettingsKey::showClipboard);
        case NotchTab::notes: return settings.boolValue(SettingsKey::showNotes);
        }
        return false;
    };
    QList<NotchTab> shown;
    for (NotchTab tab : NotchTab::ordered(settings.stringValue(SettingsKey::tabOrder)))
        if (isShown(tab))
            shown << tab;
    return shown;
}

// Falls back to the first visible tab when the selected one is switched off: with Home and Shelf
// visible and Notes selected, the answer is Home. The caller's own selection is not altered.
std::optional<NotchTab> shownTab(const QList<NotchTab>& visible, NotchTab selected)
{
    if (visible.contains(selected))
        return selected;
    if (visible.isEmpty())
        return std::nullopt;
    return visible.first();
}

QString batterySymbol(const BatteryReading& battery)
{
    if (battery.plugged)
        return QStringLiteral("battery.100percent.bolt");
    // A reading outside 0...100 would name a symbol that does not exist.
    const qint64 percent = std::clamp<qint64>(battery.percent, 0, 100);
    // Rounds to the nearest quarter: 62 / 25 = 2.48 becomes 2 and names the 50 symbol, while 63 /
    // 25 = 2.52 becomes 3 and names the 75 one.
    const qint64 quarter = std::llround(double(percent) / 25.0) * 25;
    return QStringLiteral("battery.%1percent").arg(quarter);
}

QString batteryText(const BatteryReading& battery)
{
    // Unlike the symbol, the text shows the reading as it came, without clamping.
    return QString::number(battery.percent) + QLatin1Char('%');
}

NotchHeader::NotchHeader(double notchWidth, Actions actions, QWidget* parent)
    : QWidget(parent), m_actions(std::move(actions))
{
    setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* left = new QWidget(this);
    m_tabRow = new QHBoxLayout(left);
    m_tabRow->setContentsMargins(0, 0, 0, 0);
    m_tabRow->setSpacing(kTabSpacing);
    // This stretch stays the last item of the row: setTabs inserts the buttons in front of it,
    // which gathers them at the left edge.
    m_tabRow->addStretch(1);
    row->addWidget(left, 1);

    // Nothing behind the camera housing.
    row->addSpacing(int(std::round(notchWidth)));

    auto* right = new QWidget(this);
    auto* rightRow = new QHBoxLayout(right);
    rightRow->setContentsMargins(0, 0, 0, 0);
    rightRow->setSpacing(kRightSpacing);
    // Here the stretch comes first and pushes the battery and the buttons to the right edge.
    rightRow->addStretch(1);
    m_battery = new SymbolLabel(QStringLiteral("battery.100percent"), QString(),
                                theme::monospacedDigitFont(11, QFont::DemiBold), right);
    m_battery->setObjectName(QStringLiteral("battery"));
    // The level is never cut short.
    m_battery->label()->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_battery->hide();
    rightRow->addWidget(m_battery);
    const QString pairTitle = QStringLiteral("Pair phone");
    // The callbacks are looked up in m_actions at the click, and an empty one leaves the button
    // without effect.
    m_pair = makeButton(pairTitle, QStringLiteral("qrcode"), QStringLiteral("Pair phone (KovraLink)"), [this] {
        if (m_actions.openPairing)
            m_actions.openPairing();
    });
    const QString settingsTitle = QStringLiteral("Settings");
    m_settings = makeButton(settingsTitle, QStringLiteral("gearshape"), settingsTitle, [this] {
        if (m_actions.openSettings)
            m_actions.openSettings();
    });
    m_quit = makeButton(QStringLiteral("Quit"), QStringLiteral("power"), QStringLiteral("Quit"), [this] {
        if (m_actions.quit)
            m_actions.quit();
    });
    // The order of this list is the order on screen. Adding a button to the layout also makes it a
    // child of `right`, though makeButton created it as a child of the header.
    for (CircleButton* button : {m_pair, m_settings, m_quit})
        rightRow->addWidget(button);
    row->addWidget(right, 1);
}

CircleButton* NotchHeader::makeButton(const QString& title, const QString& symbol, const QString& toolTip,
                                      const std::function<void()>& action)
{
    auto* button = new CircleButton(title, symbol, false, kButtonSize, this);
    button->setToolTip(toolTip);
    connect(button, &QAbstractButton::clicked, this, action);
    return button;
}

void NotchHeader::setTabs(const QList<NotchTab>& tabs, std::optional<NotchTab> current)
{
    // The buttons are rebuilt only when the list of tabs differs; a mere change of the current tab
    // keeps them, and with them any keyboard focus.
    if (tabs != m_tabs) {
        m_tabs = tabs;
        for (CircleButton* button : std::as_const(m_tabButtons)) {
            m_tabRow->removeWidget(button);
            // Deletion waits for the event loop, and out of the layout the old button would until
            // then still be drawn where it stood.
            button->hide();
            // Later: this may run inside the button's own click.
            button->deleteLater();
        }
        m_tabButtons.clear();
        for (NotchTab tab : tabs) {
            QWidget* row = m_tabRow->parentWidget();
            auto* button = new CircleButton(tabTitle(tab), tabSymbol(tab), false, kButtonSize, row);
            button->setToolTip(tabTitle(tab));
            connect(button, &QAbstractButton::clicked, this, [this, tab] {
                if (m_actions.selectTab)
                    m_actions.selectTab(tab);
            });
            // The number of buttons made so far is the index just before the stretch, so the
            // buttons keep the order of `tabs`.
            m_tabRow->insertWidget(int(m_tabButtons.size()), button);
            m_tabButtons.append(button);
        }
    }
    // m_tabButtons and m_tabs run in parallel, so one index serves both. Without a current tab
    // every button becomes inactive.
    for (qsizetype i = 0; i < m_tabButtons.size(); ++i)
        m_tabButtons[i]->setActive(current && m_tabs[i] == *current);
}

void NotchHeader::setBattery(const std::optional<BatteryReading>& battery)
{
    // Without a reading the element disappears, so that an old level does not stay on screen.
    if (!battery) {
        m_battery->hide();
        return;
    }
    m_battery->setSymbol(batterySymbol(*battery));
    m_battery->setText(batteryText(*battery));
    m_battery->show();
}

}  // namespace kovra
