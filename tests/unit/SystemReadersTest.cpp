/*
 * Runs the readers of memory, processor ticks, batteries and temperatures on made-up /proc and
 * /sys trees, so that garbage, missing files and unusual hardware can be tried on any machine.
 * FakeTree writes the files below a temporary folder, and the readers take that folder as their
 * root. Tables pair file contents with the expected reading, where nullopt stands for no value.
 * TemperatureSensors lists its sensors once, when it is built, so the tree has to be filled before
 * that. The last test reads the real machine and can only check ranges.
 */
#include "system/SystemReaders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <unistd.h>

namespace kovra {
namespace {

// A fake root holding the /proc and /sys files a case needs.
class FakeTree {
public:
    QString root() const { return m_dir.path(); }

    // Creates missing parent folders and replaces earlier content, so a test can also use it to
    // change a value between two reads. A failed ASSERT leaves only this helper; the calling test
    // runs on.
    void write(const QString& path, const QByteArray& content)
    {
        const QString full = m_dir.filePath(path);
        QDir().mkpath(QFileInfo(full).path());
        QFile file(full);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // QFile closes at the end of the scope, which flushes the bytes before a reader opens the
        // file.
        file.write(content);
    }
    void remove(const QString& path) { QFile::remove(m_dir.filePath(path)); }
    // Makes the parent folders first, as write() does, because mkfifo fails when they are missing.
    void makeFifo(const QString& path)
    {
        const QString full = m_dir.filePath(path);
        QDir().mkpath(QFileInfo(full).path());
        ASSERT_EQ(::mkfifo(QFile::encodeName(full).constData(), 0600), 0);
    }

    // One power supply: its files given as name=value pairs.
    void supply(const QString& name, const QList<QPair<QString, QByteArray>>& files)
    {
        // Each value gets the line break that sysfs files end with, so the readers have to cope
        // with it.
        for (const auto& [file, value] : files)
            write(QStringLiteral("sys/class/power_supply/%1/%2").arg(name, file), value + '\n');
    }
    // Adds one temperature input to a chip's folder. A second input of the same chip writes the
    // same name file again, which does no harm. Values are in thousandths of a degree, so 61500
    // stands for 61.5. An empty label writes no label file at all, which is different from a file
    // with nothing in it.
    void sensor(int hwmon, const QByteArray& chip, int index, const QByteArray& millidegrees,
                const QByteArray& label = {})
    {
        const QString folder = QStringLiteral("sys/class/hwmon/hwmon%1").arg(hwmon);
        write(folder + "/name", chip + '\n');
        write(folder + QStringLiteral("/temp%1_input").arg(index), millidegrees + '\n');
        if (!label.isEmpty())
            write(folder + QStringLiteral("/temp%1_label").arg(index), label + '\n');
    }

private:
    // Deletes the tree along with the FakeTree, so a case in a loop never sees the files of the
    // one before.
    QTemporaryDir m_dir;
};

// The total expected where meminfo gives no usable one, in bytes. Both factors become double
// before the multiplication, so the product can't overflow a 32-bit long.
double physicalMemory()
{
    return double(sysconf(_SC_PHYS_PAGES)) * double(sysconf(_SC_PAGESIZE));
}

TEST(SystemReadersTest, RamFromMeminfo)
{
    struct Case {
        const char* name;
        const char* meminfo;  // nullptr: no file
        double used;
        double total;  // -1: the machine's physical memory
    };
    // A kB counts 1024 bytes: 16,000,000 less 4,000,000 leaves 12,000,000 kB in use, and MemFree
    // must not be taken for MemAvailable. Numbers have to parse whole, so 12x is garbage and not
    // 12. 5000 available of 1000 would be -4000 in use and is held at 0. Where the total falls
    // back to physical memory, used stays 0 even if MemAvailable is readable.
    const Case cases[] = {
        {"used is total minus available", "MemTotal:       16000000 kB\nMemFree:  100 kB\nMemAvailable:    4000000 kB\n",
         12'000'000.0 * 1024, 16'000'000.0 * 1024},
        {"no unit counts bytes", "MemTotal: 2048\nMemAvailable: 1024\n", 1024, 2048},
        {"no MemAvailable leaves used at 0", "MemTotal: 1000 kB\nMemFree: 10 kB\n", 0, 1000.0 * 1024},
        {"garbage MemAvailable leaves used at 0", "MemTotal: 1000 kB\nMemAvailable: lots kB\n", 0, 1000.0 * 1024},
        {"available beyond total is not negative use", "MemTotal: 1000 kB\nMemAvailable: 5000 kB\n", 0, 1000.0 * 1024},
        {"negative available is garbage", "MemTotal: 1000 kB\nMemAvailable: -5 kB\n", 0, 1000.0 * 1024},
        {"garbage total falls back to physical memory", "MemTotal: 12x kB\nMemAvailable: 10 kB\n", 0, -1},
        {"zero total falls back to physical memory", "MemTotal: 0 kB\nMemAvailable: 0 kB\n", 0, -1},
        {"empty file", "", 0, -1},
        {"no file", nullptr, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTree tree;
        // A null pointer writes no file while an empty string writes an empty one, so the two
        // cases stay apart.
        if (c.meminfo)
            tree.write("proc/meminfo", c.meminfo);
        const RamReading ram = readRAM(tree.root());
        EXPECT_DOUBLE_EQ(ram.used, c.used);
        EXPECT_DOUBLE_EQ(ram.total, c.total < 0 ? physicalMemory() : c.total);
    }
}

TEST(SystemReadersTest, ReadsNothingButRegularFiles)
{
    // A FIFO would block a reader forever; it counts as missing.
    FakeTree tree;
    // A reader that opened this pipe would hang the test here instead of failing it, since nothing
    // ever opens the other end for writing.
    tree.makeFifo("proc/meminfo");
    tree.makeFifo("proc/stat");
    EXPECT_DOUBLE_EQ(readRAM(tree.root()).used, 0);
    EXPECT_FALSE(readCPUTicks(tree.root()));
}

TEST(SystemReadersTest, CpuTicksFromStat)
{
    struct Case {
        const char* name;
        const char* stat;  // nullptr: no file
        std::optional<CpuTicks> ticks;
    };
    // In the first case busy is 100 + 20 + 30 + 7 + 3 + 2 = 162, and total adds 1000 idle and 50
    // iowait for 1212. The 40 after steal is guest time, which the kernel has already counted in
    // the first number, so adding it would count it twice. One bad counter voids the whole
    // reading; taking it as 0 would falsify the load worked out from two samples.
    const Case cases[] = {
        {"busy adds irq, softirq and steal; total adds idle and iowait",
         "cpu  100 20 30 1000 50 7 3 2 40 0\ncpu0 1 2 3 4 5 6 7 8 9 10\nintr 1 2 3\n", CpuTicks{162, 1212}},
        {"older kernels give four counters", "cpu 10 20 30 40\n", CpuTicks{60, 100}},
        {"no trailing line break", "cpu 1 2 3 4 5 6 7 8", CpuTicks{27, 36}},
        {"counters past 32 bits", "cpu 5000000000 0 0 5000000000 0 0 0 0\n", CpuTicks{5e9, 1e10}},
        {"garbage counter", "cpu 10 2x 30 40\n", std::nullopt},
        {"negative counter", "cpu 10 -2 30 40\n", std::nullopt},
        {"too few counters", "cpu 10 20 30\n", std::nullopt},
        {"first line is a single processor", "cpu0 1 2 3 4\ncpu 1 2 3 4\n", std::nullopt},
        {"empty file", "", std::nullopt},
        {"no file", nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTree tree;
        if (c.stat)
            tree.write("proc/stat", c.stat);
        // Comparing the optionals checks both whether there is a reading and what it holds.
        EXPECT_EQ(readCPUTicks(tree.root()), c.ticks);
    }
}

TEST(SystemReadersTest, BatteryFromPowerSupplies)
{
    using Files = QList<QPair<QString, QByteArray>>;
    // The name becomes the supply's folder below power_supply, and each pair in files becomes one
    // file in it.
    struct Supply {
        const char* name;
        Files files;
    };
    // The second value of a BatteryReading tells whether the machine is plugged in. Either an
    // online supply of type Mains, USB or USB_PD makes it true, unless its scope is Device, or the
    // status Charging or Full of the battery that was read. A second battery that charges changes
    // nothing: BAT0 at 85 and discharging stays unplugged beside a charging BAT1.
    struct Case {
        const char* name;
        // The order given here does not decide which battery is read. BAT10 is listed before BAT2,
        // yet BAT2 is expected; sorting the names as plain text would pick BAT10.
        QList<Supply> supplies;
        std::optional<BatteryReading> battery;
    };
    const Files mainsOnline{{"type", "Mains"}, {"online", "1"}};
    const Files mainsOffline{{"type", "Mains"}, {"online", "0"}};
    // 4999 of 5000 is 99.98 percent and reads 99, so rounding never shows a full battery too
    // early; 5200 of 5000 is 104 and is held at 100. Counters come before capacity: 10 of 40 gives
    // 25, not the 30 in the capacity file. A battery without a usable figure is passed over for
    // the next one, as when abc and 1e3 both fail to parse and BAT1's 77 is taken.
    const Case cases[] = {
        {"no power supplies (a desktop)", {}, std::nullopt},
        {"only a mains supply", {{"AC", mainsOnline}}, std::nullopt},
        {"percent rounds down", {{"BAT0", {{"type", "Battery"}, {"energy_now", "4999"}, {"energy_full", "5000"}}}},
         BatteryReading{99, false}},
        {"charge counters", {{"BAT0", {{"type", "Battery"}, {"charge_now", "1500"}, {"charge_full", "3000"}}}},
         BatteryReading{50, false}},
        {"the kernel's capacity without counters", {{"BAT0", {{"type", "Battery"}, {"capacity", "42"}}}},
         BatteryReading{42, false}},
        {"counters win over capacity",
         {{"BAT0", {{"type", "Battery"}, {"energy_now", "10"}, {"energy_full", "40"}, {"capacity", "30"}}}},
         BatteryReading{25, false}},
        {"a charge beyond full shows 100", {{"BAT0", {{"type", "Battery"}, {"energy_now", "5200"}, {"energy_full", "5000"}}}},
         BatteryReading{100, false}},
        {"full of 0 is skipped for the next battery",
         {{"BAT0", {{"type", "Battery"}, {"energy_now", "10"}, {"energy_full", "0"}}},
          {"BAT1", {{"type", "Battery"}, {"energy_now", "30"}, {"energy_full", "60"}}}},
         BatteryReading{50, false}},
        {"garbage counters are skipped",
         {{"BAT0", {{"type", "Battery"}, {"energy_now", "abc"}, {"energy_full", "60"}, {"capacity", "1e3"}}},
          {"BAT1", {{"type", "Battery"}, {"capacity", "77"}}}},
         BatteryReading{77, false}},
        {"a mouse's battery is not the machine's",
         {{"hidpp_battery_0", {{"type", "Battery"}, {"scope", "Device"}, {"capacity", "5"}}},
          {"BAT0", {{"type", "Battery"}, {"scope", "System"}, {"capacity", "64"}}}},
         BatteryReading{64, false}},
        {"only a mouse's battery", {{"hidpp_battery_0", {{"type", "Battery"}, {"scope", "Device"}, {"capacity", "5"}}}},
         std::nullopt},
        {"an empty battery bay is skipped",
         {{"BAT0", {{"type", "Battery"}, {"present", "0"}, {"capacity", "0"}}},
          {"BAT1", {{"type", "Battery"}, {"present", "1"}, {"capacity", "88"}}}},
         BatteryReading{88, false}},
        {"batteries in natural name order",
         {{"BAT10", {{"type", "Battery"}, {"capacity", "10"}}}, {"BAT2", {{"type", "Battery"}, {"capacity", "2"}}}},
         BatteryReading{2, false}},
        {"mains online is plugged", {{"AC", mainsOnline}, {"BAT0", {{"type", "Battery"}, {"capacity", "85"}}}},
         BatteryReading{85, true}},
        {"mains offline is on battery", {{"AC", mainsOffline}, {"BAT0", {{"type", "Battery"}, {"capacity", "85"}}}},
         BatteryReading{85, false}},
        {"any mains supply online counts",
         {{"ADP0", mainsOffline}, {"ADP1", mainsOnline}, {"BAT0", {{"type", "Battery"}, {"capacity", "85"}}}},
         BatteryReading{85, true}},
        {"a device's own charger does not count",
         {{"dock", {{"type", "Mains"}, {"scope", "Device"}, {"online", "1"}}},
          {"BAT0", {{"type", "Battery"}, {"capacity", "85"}}}},
         BatteryReading{85, false}},
        {"a USB-C charger online is plugged",
         {{"ucsi-source-psy-USBC000:001", {{"type", "USB"}, {"scope", "System"}, {"online", "1"}}},
          {"BAT0", {{"type", "Battery"}, {"capacity", "85"}}}},
         BatteryReading{85, true}},
        {"an older kernel's USB_PD charger counts",
         {{"tcpm-source-psy", {{"type", "USB_PD"}, {"online", "1"}}}, {"BAT0", {{"type", "Battery"}, {"capacity", "85"}}}},
         BatteryReading{85, true}},
        {"a USB port with nothing in it is on battery",
         {{"ucsi-source-psy-USBC000:001", {{"type", "USB"}, {"online", "0"}}},
          {"BAT0", {{"type", "Battery"}, {"capacity", "85"}}}},
         BatteryReading{85, false}},
        {"a USB device's own supply does not count",
         {{"headset", {{"type", "USB"}, {"scope", "Device"}, {"online", "1"}}},
          {"BAT0", {{"type", "Battery"}, {"capacity", "85"}}}},
         BatteryReading{85, false}},
        {"a charging battery is plugged", {{"BAT0", {{"type", "Battery"}, {"capacity", "85"}, {"status", "Charging"}}}},
         BatteryReading{85, true}},
        {"a full battery is plugged", {{"BAT0", {{"type", "Battery"}, {"capacity", "100"}, {"status", "Full"}}}},
         BatteryReading{100, true}},
        {"a discharging battery is on battery",
         {{"BAT0", {{"type", "Battery"}, {"capacity", "85"}, {"status", "Discharging"}}}}, BatteryReading{85, false}},
        {"only the battery read tells its status",
         {{"BAT0", {{"type", "Battery"}, {"capacity", "85"}, {"status", "Discharging"}}},
          {"BAT1", {{"type", "Battery"}, {"capacity", "40"}, {"status", "Charging"}}}},
         BatteryReading{85, false}},
        {"garbage online is not online", {{"AC", {{"type", "Mains"}, {"online", "yes"}}}, {"BAT0", {{"type", "Battery"}, {"capacity", "85"}}}},
         BatteryReading{85, false}},
        {"a battery without a type file is not read", {{"BAT0", {{"capacity", "85"}}}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTree tree;
        // Made even for a case without supplies, so that the desktop case reads an empty folder
        // and not a missing one.
        QDir().mkpath(tree.root() + "/sys/class/power_supply");
        for (const Supply& supply : c.supplies)
            tree.supply(supply.name, supply.files);
        EXPECT_EQ(readBattery(tree.root()), c.battery);
    }
}

TEST(SystemReadersTest, TemperaturePrefersDieSensors)
{
    // The label is empty unless a case gives one, and sensor() then writes no label file.
    struct Sensor {
        int hwmon;
        const char* chip;
        int index;
        const char* millidegrees;
        const char* label = "";
    };
    struct Case {
        const char* name;
        QList<Sensor> sensors;
        std::optional<double> temperature;
    };
    // The hottest die sensor wins: 61.5 over 55.0, with the board's 70.0 left out although it is
    // higher. Only readings strictly between 0 and 150 degrees count, so 149.999 passes and 150
    // does not. Board and disk sensors are used only when no die sensor gives such a reading: with
    // dies at 0 and 150, the hottest of the rest is 42.0. For k10temp, a Tdie of 53.0 beats a Tctl
    // of 80.0, because Tctl can carry an offset.
    const Case cases[] = {
        {"no sensors", {}, std::nullopt},
        {"a die sensor wins over a hotter board sensor",
         {{0, "acpitz", 1, "70000"}, {1, "coretemp", 1, "55000", "Package id 0"}, {1, "coretemp", 2, "61500", "Core 0"}},
         61.5},
        {"k10temp and zenpower are die sensors", {{0, "nvme", 1, "45000"}, {1, "k10temp", 1, "48250"}, {2, "zenpower", 1, "47000"}},
         48.25},
        {"Tctl's offset is left out where Tdie is given",
         {{0, "k10temp", 1, "80000", "Tctl"}, {0, "k10temp", 2, "53000", "Tdie"}}, 53.0},
        {"Tctl alone is the die reading", {{0, "k10temp", 1, "64000", "Tctl"}, {0, "k10temp", 3, "60000", "Tccd1"}}, 64.0},
        {"die readings of 0 and 150 are ignored; all sensors are used then",
         {{0, "coretemp", 1, "0"}, {0, "coretemp", 2, "150000"}, {1, "acpitz", 1, "42000"}, {2, "nvme", 1, "39000"}}, 42.0},
        {"just inside the range", {{0, "acpitz", 1, "149999"}, {1, "nvme", 1, "1"}}, 149.999},
        {"below zero is not plausible", {{0, "acpitz", 1, "-5000"}}, std::nullopt},
        {"garbage readings are skipped", {{0, "coretemp", 1, "hot"}, {0, "coretemp", 2, "51000"}, {0, "coretemp", 3, ""}}, 51.0},
        {"all readings implausible", {{0, "coretemp", 1, "200000"}, {1, "acpitz", 1, "0"}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTree tree;
        QDir().mkpath(tree.root() + "/sys/class/hwmon");
        for (const Sensor& s : c.sensors)
            tree.sensor(s.hwmon, s.chip, s.index, s.millidegrees, s.label);
        // Built after the tree is filled, because sensors added later would not be listed.
        const TemperatureSensors sensors(tree.root());
        const std::optional<double> temperature = sensors.temperature();
        // Stops here when only one side has a value, so that the comparison below never
        // dereferences an empty optional.
        ASSERT_EQ(temperature.has_value(), c.temperature.has_value());
        if (c.temperature) {
            EXPECT_DOUBLE_EQ(*temperature, *c.temperature);
        }
    }
}

TEST(SystemReadersTest, SensorsAreListedOnceAndReadEachTime)
{
    FakeTree tree;
    tree.sensor(0, "coretemp", 1, "50000", "Package id 0");
    tree.sensor(1, "acpitz", 1, "40000");
    const TemperatureSensors sensors(tree.root());
    ASSERT_EQ(sensors.allSensors().size(), 2);
    // ASSERT and not EXPECT, because first() on an empty list is not allowed.
    ASSERT_EQ(sensors.dieSensors().size(), 1);
    EXPECT_EQ(sensors.dieSensors().first().chip, "coretemp");
    EXPECT_EQ(sensors.dieSensors().first().label, "Package id 0");
    EXPECT_EQ(sensors.temperature(), 50.0);

    // A new value is read at once; a sensor that appears later is not seen.
    tree.write("sys/class/hwmon/hwmon0/temp1_input", "72000\n");
    // At 99.0 this die sensor would win if the folders were listed again, so 72.0 below proves
    // that they are not.
    tree.sensor(2, "coretemp", 1, "99000");
    EXPECT_EQ(sensors.temperature(), 72.0);

    // A sensor that goes away is skipped, and the rest still read.
    tree.remove("sys/class/hwmon/hwmon0/temp1_input");
    // The only listed die sensor is gone, so the reading falls back to the board's 40.0. The
    // coretemp added later still plays no part.
    EXPECT_EQ(sensors.temperature(), 40.0);
}

TEST(SystemReadersTest, SensorListingCoversOldLayoutAndNaturalOrder)
{
    FakeTree tree;
    // Old drivers keep name and inputs in the device folder.
    tree.write("sys/class/hwmon/hwmon0/device/name", "coretemp\n");
    // Inputs 2 and 10 here, and folders 2, 3 and 10 below, are numbers that sorting as plain text
    // gets wrong: it would put temp10_input before temp2_input and hwmon10 before hwmon2.
    tree.write("sys/class/hwmon/hwmon0/device/temp2_input", "45000\n");
    tree.write("sys/class/hwmon/hwmon0/device/temp10_input", "46000\n");
    tree.sensor(10, "nvme", 1, "30000");
    tree.sensor(2, "acpitz", 1, "35000");
    // A suspended discrete GPU is not woken for its temperature.
    tree.sensor(3, "amdgpu", 1, "90000", "edge");
    tree.write("sys/class/hwmon/hwmon3/device/power/runtime_status", "suspended\n");

    const TemperatureSensors sensors(tree.root());
    QStringList order;
    for (const TemperatureSensors::Sensor& sensor : sensors.allSensors())
        order << QFileInfo(sensor.inputPath).fileName() + '@' + sensor.chip;
    // The suspended GPU is in the list all the same; its state matters only when a temperature is
    // read.
    EXPECT_EQ(order, (QStringList{"temp2_input@coretemp", "temp10_input@coretemp", "temp1_input@acpitz",
                                  "temp1_input@amdgpu", "temp1_input@nvme"}));
    // The two coretemp inputs. The amdgpu sensor does not count as a die sensor.
    EXPECT_EQ(sensors.dieSensors().size(), 2);
    // The GPU's 90.0 is left out while it is suspended, which leaves coretemp's 46.0 as the
    // hottest.
    EXPECT_EQ(TemperatureSensors::hottest(sensors.allSensors()), 46.0);

    tree.write("sys/class/hwmon/hwmon3/device/power/runtime_status", "active\n");
    // The same list now gives 90.0, so the power state is looked up at each reading and not kept
    // from the listing.
    EXPECT_EQ(TemperatureSensors::hottest(sensors.allSensors()), 90.0);
}

TEST(SystemReadersTest, StatisticsSampleReadsEveryReader)
{
    FakeTree tree;
    tree.write("proc/meminfo", "MemTotal: 8 kB\nMemAvailable: 2 kB\n");
    tree.write("proc/stat", "cpu 1 1 1 7\n");
    tree.supply("BAT0", {{"type", "Battery"}, {"capacity", "50"}});
    tree.sensor(0, "coretemp", 1, "60000");
    const TemperatureSensors sensors(tree.root());

    const StatisticsReadings readings = readStatistics(sensors, tree.root());
    // 8 kB less 2 kB available leaves 6 kB in use, given in bytes.
    EXPECT_EQ(readings.ram, (RamReading{6 * 1024, 8 * 1024}));
    EXPECT_EQ(readings.battery, (BatteryReading{50, false}));
    EXPECT_FALSE(readings.gpu);  // measured off the main thread instead
    EXPECT_EQ(readings.temperature, 60.0);
    // Busy is 1 + 1 + 1 = 3, and the 7 idle ticks bring the total to 10.
    EXPECT_EQ(readings.ticks, (CpuTicks{3, 10}));
}

TEST(SystemReadersTest, RealMachineReadsSanely)
{
    // Whatever this machine has, the readers give values in range.
    const StatisticsReadings readings = readStatistics();
    EXPECT_GT(readings.ram.total, 0);
    EXPECT_GE(readings.ram.used, 0);
    EXPECT_LE(readings.ram.used, readings.ram.total);
    // Ticks must be there, while battery and temperature are checked only where they exist, since
    // a desktop or a virtual machine may have neither. ASSERT keeps the next line from reading an
    // empty optional.
    ASSERT_TRUE(readings.ticks);
    EXPECT_GE(readings.ticks->total, readings.ticks->busy);
    if (readings.battery) {
        EXPECT_GE(readings.battery->percent, 0);
        EXPECT_LE(readings.battery->percent, 100);
    }
    if (readings.temperature) {
        // Both bounds are strict, as in the table above, where 0 and 150 are refused.
        EXPECT_GT(*readings.temperature, 0);
        EXPECT_LT(*readings.temperature, 150);
    }
}

}  // namespace
}  // namespace kovra
