#include "system/GpuLoad.h"

#include "system/SysfsFiles.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace kovra {

namespace {

constexpr QByteArrayView kNvidiaVendor = "0x10de";

}  // namespace

GpuLoad::GpuLoad(const GpuLoadOptions& options)
    : m_root(options.root)
    , m_nvidia(options.nvmlLibrary)
    , m_scanner(QFile::encodeName(sysfs::under(options.root, QStringLiteral("proc"))), options.user)
{
}

std::optional<double> GpuLoad::sample(std::chrono::steady_clock::time_point now)
{
    std::optional<double> busiest;
    const auto count = [&busiest](double load) { busiest = std::max(busiest.value_or(0), load); };

    const QString drm = sysfs::under(m_root, QStringLiteral("sys/class/drm"));
    QStringList awakeStatisticsCards;
    for (const QString& card : sysfs::classEntries(drm, QRegularExpression(QStringLiteral("^card[0-9]+$")))) {
        const QString device = drm + QLatin1Char('/') + card + QStringLiteral("/device");
        const bool asleep = sysfs::isAsleepAt(device + QStringLiteral("/power/runtime_status"));
        const QString counter = device + QStringLiteral("/gpu_busy_percent");
        if (QFileInfo::exists(counter)) {
            if (asleep) {
                count(0);
                continue;
            }
            const std::optional<quint64> percent = sysfs::readUnsigned(counter);
            if (percent && *percent <= 100)
                count(double(*percent) / 100);
            continue;
        }
        if (sysfs::readWord(device + QStringLiteral("/vendor")) == kNvidiaVendor)
            continue;  // measured through NVML below
        // Clients name their card by its PCI address, the name of the device the card links to.
        const QString address = QFileInfo(QFileInfo(device).canonicalFilePath()).fileName();
        if (address.isEmpty())
            continue;
        if (!asleep)
            awakeStatisticsCards << address;
        else if (m_statisticsCards.contains(address))
            count(0);
    }

    // Nobody's descriptors are read while every such card sleeps.
    if (!awakeStatisticsCards.isEmpty()) {
        DrmClients clients = m_scanner.scan();
        const QMap<QString, double> loads =
            drmCardLoads(m_previousClients.value_or(DrmClients()), clients, now - m_previousTime);
        m_previousClients = std::move(clients);
        m_previousTime = now;
        for (const QString& address : std::as_const(awakeStatisticsCards)) {
            if (loads.contains(address))
                m_statisticsCards.insert(address);
            if (m_statisticsCards.contains(address))
                count(loads.value(address, 0));
        }
    }

    if (const std::optional<double> nvidia = nvidiaLoad())
        count(*nvidia);
    return busiest;
}

std::optional<double> GpuLoad::nvidiaLoad()
{
    // The PCI devices rather than the DRM cards: without the driver's modesetting NVIDIA cards have none.
    const QString devices = sysfs::under(m_root, QStringLiteral("sys/bus/pci/devices"));
    bool hasCard = false;
    bool isAwake = false;
    for (const QString& name : sysfs::classEntries(devices, QRegularExpression(QStringLiteral(".")))) {
        const QString device = devices + QLatin1Char('/') + name;
        // Display controllers only: an NVIDIA audio or USB function is no card.
        if (sysfs::readWord(device + QStringLiteral("/vendor")) != kNvidiaVendor
            || !sysfs::readWord(device + QStringLiteral("/class")).startsWith("0x03"))
            continue;
        hasCard = true;
        if (!sysfs::isAsleepAt(device + QStringLiteral("/power/runtime_status")))
            isAwake = true;
    }
    if (isAwake)
        return m_nvidia.read();
    // An open session would keep a sleeping card awake, and any call would wake it.
    m_nvidia.close();
    return hasCard ? std::optional<double>(0) : std::nullopt;
}

}  // namespace kovra
