/*
 * Gathers memory, battery, processor and temperature readings from /proc and /sys, with paths
 * built under a given root so that another folder tree can stand in for the system. Each reader
 * works on its own, so a missing or malformed file affects just that reading. Temperature takes
 * two stages: the constructor finds the sensor files once, and temperature() then reads their
 * current values. Processor ticks are running totals, so a load figure needs the difference
 * between two readings.
 */
#include "system/SystemReaders.h"

#include "system/SysfsFiles.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <unistd.h>

#include <algorithm>
#include <limits>

namespace kovra {
namespace {

using sysfs::parseUnsigned;
using sysfs::readSmallFile;
using sysfs::readUnsigned;
using sysfs::readWord;
using sysfs::under;

// "MemTotal:  16318480 kB" -> bytes.
std::optional<double> meminfoBytes(const QByteArray& meminfo, QByteArrayView key)
{
    // Finds the line whose whole name before the colon equals the key. A matching line with a
    // malformed number ends the search with nothing. In the example above, 16318480 kB gives
    // 16,710,123,520 bytes.
    for (const QByteArray& line : meminfo.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0 || QByteArrayView(line).first(colon).trimmed() != key)
            continue;
        QByteArrayView rest = QByteArrayView(line).sliced(colon + 1).trimmed();
        double scale = 1;
        if (rest.endsWith("kB")) {
            rest.chop(2);
            scale = 1024;
        }
        const std::optional<quint64> value = parseUnsigned(rest);
        if (!value)
            return std::nullopt;
        return double(*value) * scale;
    }
    return std::nullopt;
}

double physicalMemory()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // sysconf returns -1 when it cannot tell, so 0 here means unknown.
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return double(pages) * double(pageSize);
}

// Percent from a now/full pair of counters (energy in µWh or charge in µAh), rounded down.
std::optional<qint64> percentOf(const QString& folder, const QString& kind)
{
    const std::optional<quint64> now = readUnsigned(folder + QStringLiteral("/%1_now").arg(kind));
    const std::optional<quint64> full = readUnsigned(folder + QStringLiteral("/%1_full").arg(kind));
    // Guards the arithmetic below: a full counter of 0 would divide by zero, and a very large
    // current value would overflow when multiplied by 100.
    if (!now || !full || *full == 0 || *now > std::numeric_limits<quint64>::max() / 100)
        return std::nullopt;
    // 45,678,000 of 50,000,000 is 91.356 percent and gives 91. A worn or badly calibrated battery
    // may report more than full, hence the cap at 100.
    return qint64(std::min<quint64>(*now * 100 / *full, 100));
}

// Tries the energy counters, then the charge counters. A pair counts only when both its files are
// usable, so the two units are never mixed.
std::optional<qint64> batteryPercent(const QString& folder)
{
    if (const auto percent = percentOf(folder, QStringLiteral("energy")))
        return percent;
    if (const auto percent = percentOf(folder, QStringLiteral("charge")))
        return percent;
    // The kernel's own percentage, for drivers that give no counters.
    if (const std::optional<quint64> capacity = readUnsigned(folder + QStringLiteral("/capacity")))
        return qint64(std::min<quint64>(*capacity, 100));
    return std::nullopt;
}

}  // namespace

RamReading readRAM(const QString& root)
{
    RamReading reading;
    const QByteArray meminfo = readSmallFile(under(root, QStringLiteral("proc/meminfo"))).value_or(QByteArray());
    const std::optional<double> total = meminfoBytes(meminfo, "MemTotal");
    // Without a usable MemTotal the total comes from sysconf. The used amount is then not
    // computed, because it is derived from the meminfo total alone.
    reading.total = total && *total > 0 ? *total : physicalMemory();
    const std::optional<double> available = meminfoBytes(meminfo, "MemAvailable");
    // The clamp keeps the result within 0 and the total, even if more memory is reported available
    // than exists.
    if (total && *total > 0 && available)
        reading.used = std::clamp(*total - *available, 0.0, reading.total);
    return reading;
}

// Walks the supplies in natural name order. The first battery that yields a percentage is the one
// reported, while any charger that is online marks the machine as plugged in. A machine without a
// readable battery gives nothing, whatever its chargers say.
std::optional<BatteryReading> readBattery(const QString& root)
{
    const QString supplies = under(root, QStringLiteral("sys/class/power_supply"));
    std::optional<qint64> percent;
    bool plugged = false;
    for (const QString& name : sysfs::classEntries(supplies, QRegularExpression(QStringLiteral(".")))) {
        const QString folder = supplies + QLatin1Char('/') + name;
        // A wireless mouse's or a phone's battery is not the machine's.
        if (readWord(folder + QStringLiteral("/scope")) == "Device")
            continue;
        const QByteArray type = readWord(folder + QStringLiteral("/type"));
        // Many laptops and ARM machines charge only through USB-C: their charger is a USB supply
        // ("USB", or "USB_C", "USB_PD" and the like on older kernels).
        if (type == "Mains" || type.startsWith("USB")) {
            // A missing or unreadable file compares unequal to 1, so such a charger counts as
            // unplugged.
            if (readUnsigned(folder + QStringLiteral("/online")) == 1u)
                plugged = true;
        } else if (type == "Battery" && !percent) {
            // An empty second battery bay still lists its slot.
            if (readUnsigned(folder + QStringLiteral("/present")) == 0u)
                continue;
            // May stay absent, in which case the next battery in the list gets its turn.
            percent = batteryPercent(folder);
            // A charger the kernel lists under no supply of its own still shows in the battery's status.
            const QByteArray status = readWord(folder + QStringLiteral("/status"));
            // The status counts only for the battery whose percentage was taken. "Full" is
            // included since a battery on mains stops charging once it is full.
            if (percent && (status == "Charging" || status == "Full"))
                plugged = true;
        }
    }
    if (!percent)
        return std::nullopt;
    return BatteryReading{*percent, plugged};
}

std::optional<CpuTicks> readCPUTicks(const QString& root)
{
    // Only the first line is needed; it sums every processor.
    const std::optional<QByteArray> stat = readSmallFile(under(root, QStringLiteral("proc/stat")), 4096);
    if (!stat)
        return std::nullopt;
    const qsizetype end = stat->indexOf('\n');
    // The kernel puts two spaces after "cpu"; simplified() folds them, as splitting would
    // otherwise give an empty word and shift the columns.
    const QList<QByteArray> words = (end < 0 ? *stat : stat->first(end)).simplified().split(' ');
    // cpu user nice system idle [iowait irq softirq steal guest guest_nice]; older kernels give fewer.
    if (words.size() < 5 || words.first() != "cpu")
        return std::nullopt;
    // Columns that an older kernel leaves out stay 0 and so add nothing to the sums.
    double values[8] = {};
    for (int i = 0; i < 8 && i + 1 < words.size(); ++i) {
        const std::optional<quint64> value = parseUnsigned(words.at(i + 1));
        if (!value)
            return std::nullopt;
        values[i] = double(*value);
    }
    // These index the values array, so their order must match the columns of the line.
    enum { user, nice, system, idle, iowait, irq, softirq, steal };
    // Guest time is already counted in user and nice.
    const double busy = values[user] + values[nice] + values[system] + values[irq] + values[softirq] + values[steal];
    // For "cpu 100 0 50 800 50" busy is 150 and the total 1000. Waiting for I/O counts towards the
    // total but not as busy.
    return CpuTicks{busy, busy + values[idle] + values[iowait]};
}

// Lists every temperature input once and keeps two lists: all sensors, and those that measure the
// processor die. Only names, labels and paths are read here, not temperatures. Sensors that appear
// later are not noticed by this object.
TemperatureSensors::TemperatureSensors(const QString& root)
{
    const QString hwmon = under(root, QStringLiteral("sys/class/hwmon"));
    const QRegularExpression inputName(QStringLiteral("^temp([0-9]+)_input$"));
    for (const QString& entry : sysfs::classEntries(hwmon, QRegularExpression(QStringLiteral("^hwmon[0-9]+$")))) {
        QString folder = hwmon + QLatin1Char('/') + entry;
        // Older drivers keep their files in the device folder instead.
        QStringList inputs = QDir(folder).entryList({QStringLiteral("temp*_input")}, QDir::Files);
        if (inputs.isEmpty()) {
            folder += QStringLiteral("/device");
            inputs = QDir(folder).entryList({QStringLiteral("temp*_input")}, QDir::Files);
        }
        QString chip = QString::fromUtf8(readWord(folder + QStringLiteral("/name")));
        if (chip.isEmpty())
            chip = QString::fromUtf8(readWord(hwmon + QLatin1Char('/') + entry + QStringLiteral("/name")));
        // Taken from the hwmon entry and not from `folder`, which may already point into the
        // device folder.
        const QString runtimeStatus = hwmon + QLatin1Char('/') + entry + QStringLiteral("/device/power/runtime_status");
        QList<std::pair<int, Sensor>> chipSensors;
        for (const QString& input : inputs) {
            const QRegularExpressionMatch match = inputName.match(input);
            if (!match.hasMatch())
                continue;
            const QString prefix = folder + QStringLiteral("/temp") + match.captured(1);
            Sensor sensor{prefix + QStringLiteral("_input"), chip,
                          QString::fromUtf8(readWord(prefix + QStringLiteral("_label"))),
                          QFileInfo::exists(runtimeStatus) ? runtimeStatus : QString()};
            chipSensors.append({match.captured(1).toInt(), sensor});
        }
        // A listing by name puts temp10 before temp2, so the captured numbers decide the order.
        std::sort(chipSensors.begin(), chipSensors.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });

        const bool isDieChip = chip == QLatin1String("coretemp") || chip == QLatin1String("k10temp")
                               || chip == QLatin1String("zenpower");
        // On AMD parts Tctl may carry a fan-control offset of up to 27 degrees; where the true die
        // temperature is given as well, Tctl is not a die reading.
        const bool hasTdie = std::any_of(chipSensors.begin(), chipSensors.end(),
                                         [](const auto& s) { return s.second.label == QLatin1String("Tdie"); });
        for (const auto& [index, sensor] : chipSensors) {
            // A Tctl kept out of the die list is still in this one, so the fallback in
            // temperature() can use it.
            m_all.append(sensor);
            if (isDieChip && !(hasTdie && sensor.label == QLatin1String("Tctl")))
                m_die.append(sensor);
        }
    }
}

const TemperatureSensors& TemperatureSensors::system()
{
    // Built on the first call and shared from then on; the language makes this initialisation
    // happen once even when threads race for it.
    static const TemperatureSensors sensors(kSystemRoot);
    return sensors;
}

std::optional<double> TemperatureSensors::hottest(const QList<Sensor>& sensors)
{
    std::optional<double> hottest;
    for (const Sensor& sensor : sensors) {
        // Checked on each call, before the input is touched, because reading it could wake the
        // device. A sensor without a status path is always read.
        if (sysfs::isAsleepAt(sensor.runtimeStatus))
            continue;
        const std::optional<QByteArray> text = readSmallFile(sensor.inputPath, 64);
        const std::optional<qint64> millidegrees = text ? sysfs::parseSigned(*text) : std::nullopt;
        if (!millidegrees)
            continue;
        const double celsius = double(*millidegrees) / 1000;
        // A value of 45500 is 45.5 degrees. Readings of 0 or below and of 150 or above are left
        // out as implausible, so one bad sensor can't decide the result.
        if (celsius > 0 && celsius < 150 && (!hottest || celsius > *hottest))
            hottest = celsius;
    }
    return hottest;
}

std::optional<double> TemperatureSensors::temperature() const
{
    // The die sensors take precedence even when another sensor is hotter. The full list is
    // consulted only if none of them gives a plausible value.
    if (const std::optional<double> die = hottest(m_die))
        return die;
    return hottest(m_all);
}

// The files are read one after another, so the readings are close in time but not a single
// instant.
StatisticsReadings readStatistics(const TemperatureSensors& sensors, const QString& root)
{
    StatisticsReadings readings;
    readings.ram = readRAM(root);
    readings.battery = readBattery(root);
    readings.temperature = sensors.temperature();
    readings.ticks = readCPUTicks(root);
    return readings;
}

}  // namespace kovra
