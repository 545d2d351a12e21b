/*
 * Builds a column with a card of four ring gauges above a row that holds the latest copy and, once
 * one is handed in, a now-playing card. Readings are not cached: a change signal from the monitor
 * leads to updateGauges, which reads all four afresh, and a change of the showNowPlaying setting
 * leads to updateLowerRow. The constructor calls both once after connecting, so the view starts
 * out filled. Visibility and widths in the lower row are decided in updateLowerRow, so
 * setNowPlayingCard ends by calling it.
 */
#include "ui/tabs/StatsView.h"

#include "core/Settings.h"
#include "core/SettingsKey.h"
#include "model/Monitor.h"
#include "ui/looks/Card.h"
#include "ui/looks/Ring.h"
#include "ui/tabs/LatestClipCard.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace kovra {
namespace {

// "RAM 12.0 GB": bytes in units of 2^30, one decimal, always with a full stop.
QString ramLabel(double usedBytes)
{
    // A reading that is not finite counts as 0 and shows as "RAM 0.0 GB"; 12884901888 bytes give
    // 12.0.
    const double gigabytes = std::isfinite(usedBytes) ? usedBytes / 1073741824.0 : 0;
    return QStringLiteral("RAM ") + QString::number(gigabytes, 'f', 1) + QStringLiteral(" GB");
}

// Whole degrees for the middle of the temperature gauge; none for a reading that is no number or too
// large to show, which leaves the gauge out.
std::optional<qint64> wholeDegrees(const std::optional<double>& celsius)
{
    if (!celsius || !std::isfinite(*celsius))
        return std::nullopt;
    // Cuts towards zero, so 61.9 becomes 61 and -0.5 becomes 0.
    const double whole = std::trunc(*celsius);
    constexpr double limit = 9223372036854775808.0;  // 2^63
    // The two bounds differ because 2^63 is just past the largest qint64 while -2^63 is still a
    // valid one; converting a double outside that range is undefined behaviour.
    if (whole >= limit || whole < -limit)
        return std::nullopt;
    return qint64(whole);
}

}  // namespace

StatsView::StatsView(Monitor& monitor, QWidget* parent)
    : QWidget(parent)
    , m_monitor(monitor)
{
    setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(int(kSpacing));

    m_gaugeCard = new Card(kGaugeCardPadding, this);
    auto* gaugeRow = new QHBoxLayout(m_gaugeCard);
    gaugeRow->setSpacing(0);
    m_cpu = new Ring(m_gaugeCard);
    m_gpu = new Ring(m_gaugeCard);
    m_ram = new Ring(m_gaugeCard);
    m_temperature = new Ring(m_gaugeCard);
    for (Ring* ring : {m_cpu, m_gpu, m_ram, m_temperature})
        gaugeRow->addWidget(ring, 1);
    column->addWidget(m_gaugeCard);
    // The card's layout gets no margins of its own; the row's inset sits inside the card's padding.
    m_gaugeCard->setContentsMargins(int(kGaugeCardPadding + kGaugeRowInset), int(kGaugeCardPadding),
                                    int(kGaugeCardPadding + kGaugeRowInset), int(kGaugeCardPadding));

    m_lowerRow = new QHBoxLayout;
    m_lowerRow->setSpacing(int(kSpacing));
    m_latestClip = new LatestClipCard(m_monitor, this);
    m_lowerRow->addWidget(m_latestClip, 1);
    column->addLayout(m_lowerRow);
    column->addStretch(1);

    for (const auto signal : {&Monitor::cpuChanged, &Monitor::gpuChanged, &Monitor::ramChanged,
                              &Monitor::temperatureChanged})
        connect(&m_monitor, signal, this, &StatsView::updateGauges);
    connect(&m_monitor.settings(), &Settings::changed, this, [this](const QString& key) {
        if (key == SettingsKey::showNowPlaying)
            updateLowerRow();
    });
    updateGauges();
    updateLowerRow();
}

void StatsView::setNowPlayingCard(QWidget* card)
{
    // Without this return, setting the same card again would schedule it for deletion and then put
    // it back in the row.
    if (m_nowPlaying == card)
        return;
    if (m_nowPlaying) {
        m_lowerRow->removeWidget(m_nowPlaying);
        m_nowPlaying->deleteLater();
    }
    m_nowPlaying = card;
    if (card) {
        card->setParent(this);
        m_lowerRow->insertWidget(0, card, 1);
    }
    updateLowerRow();
}

QList<Ring*> StatsView::gauges() const
{
    QList<Ring*> shown;
    // isHidden tells of an explicit hide, so the answer holds even while the view itself is not on
    // screen.
    for (Ring* ring : {m_cpu, m_gpu, m_ram, m_temperature})
        if (!ring->isHidden())
            shown << ring;
    return shown;
}

void StatsView::updateGauges()
{
    m_cpu->set(m_monitor.cpu(), std::nullopt, QStringLiteral("CPU"));
    // Hidden where no card reports its load, as the temperature without a reading.
    if (const std::optional<double> gpu = m_monitor.gpu()) {
        m_gpu->set(*gpu, std::nullopt, QStringLiteral("GPU"));
        m_gpu->show();
    } else {
        m_gpu->hide();
    }
    const RamReading ram = m_monitor.ram();
    // A total of 0 gives no number, which the gauge shows as 0.
    m_ram->set(ram.used / ram.total, std::nullopt, ramLabel(ram.used));
    const std::optional<double> celsius = m_monitor.temperature();
    if (const std::optional<qint64> degrees = wholeDegrees(celsius)) {
        // The ring takes the uncut reading as a share of 105 and the text the whole degrees: 84.7
        // fills about 0.81 and reads 84.
        m_temperature->set(*celsius / kFullScaleCelsius, QString::number(*degrees) + QChar(0x00B0),
                           QStringLiteral("Temp"));
        m_temperature->show();
    } else {
        m_temperature->hide();
    }
}

void StatsView::updateLowerRow()
{
    const bool withNowPlaying = m_nowPlaying && m_monitor.settings().boolValue(SettingsKey::showNowPlaying);
    if (m_nowPlaying)
        m_nowPlaying->setVisible(withNowPlaying);
    if (withNowPlaying) {
        m_latestClip->setFixedWidth(int(kTileWidth));
        m_lowerRow->setStretchFactor(m_latestClip, 0);
    } else {
        // setFixedWidth set both the minimum and the maximum, so both have to be released before
        // the card can stretch over the row again.
        m_latestClip->setMinimumWidth(0);
        m_latestClip->setMaximumWidth(QWIDGETSIZE_MAX);
        m_lowerRow->setStretchFactor(m_latestClip, 1);
    }
}

}  // namespace kovra
