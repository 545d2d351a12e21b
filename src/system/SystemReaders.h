#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace kovra {

// Readers of the machine's state from /proc and /sys. Each takes the folder that stands for "/" so tests
// run them on a fake tree. They keep no state, never throw, and read only small files: a missing,
// unreadable or garbled file gives the fallback each reader names.

inline const QString kSystemRoot = QStringLiteral("/");

// Memory in bytes: used = MemTotal - MemAvailable. Without a usable MemAvailable, used is 0; without a
// usable MemTotal, total is the physical memory the C library reports (0 when even that fails).
struct RamReading {
    double used = 0;
    double total = 0;
    friend bool operator==(const RamReading&, const RamReading&) = default;
};
RamReading readRAM(const QString& root = kSystemRoot);

// Charge of the first system battery (in name order) with usable values, in percent of full charge
// (0...100, rounded down), and whether it is plugged: a mains or USB system supply is online, or that
// battery is charging or full. Absent on a machine without one.
struct BatteryReading {
    qint64 percent = 0;
    bool plugged = false;
    friend bool operator==(const BatteryReading&, const BatteryReading&) = default;
};
std::optional<BatteryReading> readBattery(const QString& root = kSystemRoot);

// Processor ticks since boot, summed over all processors. Absent when /proc/stat can't be read.
struct CpuTicks {
    double busy = 0;
    double total = 0;
    friend bool operator==(const CpuTicks&, const CpuTicks&) = default;
};
std::optional<CpuTicks> readCPUTicks(const QString& root = kSystemRoot);

// The temperature inputs of /sys/class/hwmon, listed once when made; every reading reads them afresh.
// Sensors that appear later are not seen.
class TemperatureSensors {
public:
    struct Sensor {
        QString inputPath;      // temp<N>_input, millidegrees Celsius
        QString chip;           // the hwmon device's name, e.g. coretemp
        QString label;          // temp<N>_label, empty when there is none
        QString runtimeStatus;  // the device's power/runtime_status file; empty when there is none
    };

    explicit TemperatureSensors(const QString& root = kSystemRoot);

    // The process-wide list of the real machine, made on first use.
    static const TemperatureSensors& system();

    const QList<Sensor>& allSensors() const { return m_all; }
    // Sensors on the processor die (coretemp, k10temp, zenpower).
    const QList<Sensor>& dieSensors() const { return m_die; }

    // Hottest plausible reading (0 < t < 150 degrees Celsius) among the sensors, or absent.
    static std::optional<double> hottest(const QList<Sensor>& sensors);

    // The hottest die sensor; without a plausible one, the hottest of all sensors.
    std::optional<double> temperature() const;

private:
    QList<Sensor> m_all;
    QList<Sensor> m_die;
};

// Every reading of one statistics sample, taken in the order the model stores them. The GPU's is not read
// here: it may block on the driver, so `GpuLoad` measures it on a thread of its own.
struct StatisticsReadings {
    RamReading ram;
    std::optional<BatteryReading> battery;
    std::optional<double> gpu;
    std::optional<double> temperature;
    std::optional<CpuTicks> ticks;
};
StatisticsReadings readStatistics(const TemperatureSensors& sensors = TemperatureSensors::system(),
                                  const QString& root = kSystemRoot);

}  // namespace kovra
