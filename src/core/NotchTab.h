#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

#include <array>
#include <optional>

namespace kovra {

// A tab of the open notch. Cases in their default order; raw values are the case names.
// Usable like an enum (`NotchTab::shelf`, switch, ==) with the operations that belong to it.
class NotchTab {
public:
    enum Case : unsigned char { home, stats, pomodoro, shelf, clipboard, notes };

    constexpr NotchTab(Case value = home) : m_case(value) {}
    constexpr operator Case() const { return m_case; }

    QString rawValue() const;
    // Exact, case-sensitive match of a raw value; anything else is absent.
    static std::optional<NotchTab> fromRawValue(const QString& raw);

    static constexpr std::array<NotchTab, 6> allCases() { return {home, stats, pomodoro, shelf, clipboard, notes}; }

    // Turns the stored comma-separated order into all six tabs: known names first in their stored order
    // (unknown and repeated names skipped, nothing trimmed), then the missing tabs in declaration order.
    static QList<NotchTab> ordered(const QString& order);

private:
    Case m_case;
};

}  // namespace kovra

Q_DECLARE_METATYPE(kovra::NotchTab)
