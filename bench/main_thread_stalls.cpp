// The longest main-thread stall while something outside the program misbehaves or is big: how late a
// timer due every 5 ms fires on the main thread, the worst over the scenario. Each scenario drives the
// real model or coordinator, in a child process of its own:
//   clipboard-owner  another X client takes the clipboard every second and never answers for its data
//   png-copy         another X client copies a 25 MB PNG
//   crossfs-save     a 2 GiB file streamed from the phone over loopback, saved to a tmpfs folder on
//                    another filesystem than the received-files folder
//   slider           700 steps of the opacity slider in the settings window
//   nvml             a stub libnvidia-ml.so whose every call takes 300 ms, over an awake NVIDIA card
//   fdinfo           one GPU sample from the DRM clients' fdinfo with 300 processes running (its CPU
//                    time is reported beside the stall)
// The clipboard scenarios need an X server, the save a tmpfs folder; all of it is there in
//   scripts/test-services build/bench/main_thread_stalls [scenario...] [--crossfs-mib N] [--tmpfs DIR]
// The bench also builds against the program as it was before GPU sampling left the main thread, so the
// "before" figures can be taken again on that commit.
#include "core/Settings.h"
#include "core/SettingsKey.h"
#include "link/LinkProtocol.h"
#include "model/Monitor.h"
#include "phone/PhoneLink.h"
#include "ui/settings/GeneralSettingsTab.h"

#include "FakeGpuTree.h"
#include "FakeLoginItem.h"
#include "FakePasteboard.h"
#include "FakePhone.h"
#include "FileTestHelpers.h"
#include "FileWrites.h"
#include "LinkFixture.h"
#include "NvmlStub.h"
#include "PhoneStream.h"

#if __has_include("system/GpuLoadSampler.h")
#include "system/GpuLoad.h"
#include "system/GpuLoadSampler.h"
// Set only when the tree has the sampler header. nvml() and fdinfo() test it to decide whether to
// hand the model a sampler over a fake card tree or to let the model find its GPU readings by
// itself.
#define KOVRA_GPU_OFF_MAIN_THREAD 1
#endif

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QProcess>
#include <QRandomGenerator>
#include <QSlider>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Both the timer's period and the amount taken off each measured gap, so the timer and the
// arithmetic in StallProbe must go on sharing this one value.
constexpr std::chrono::milliseconds kProbeInterval{5};

// How late each 5 ms tick of the main thread's event loop comes; the worst of them.
class StallProbe {
public:
    StallProbe()
    {
        // Qt's default coarse timers may shift their ticks by a few percent to coincide with
        // others, and that shift would be counted here as lateness.
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kProbeInterval);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            // Lateness is measured from the previous tick, not from a fixed schedule, so one stall
            // is not counted again in the ticks after it. Ticks at 10 ms and 42 ms give 32 - 5 =
            // 27 ms. A tick that comes early gives a negative number, which the maximum drops.
            m_worst = std::max(m_worst, now - m_last - qint64(kProbeInterval.count()) * 1'000'000);
            m_last = now;
        });
    }
    // The first gap runs from here, so work that blocks before the event loop turns at all is
    // still caught by the first tick or by stop(). The clock and m_last are reset together because
    // m_last is a reading of that clock.
    void start()
    {
        m_clock.start();
        m_last = 0;
        m_worst = 0;
        m_timer.start();
    }
    double stop()
    {
        // A stall still under way when the scenario ends counts too.
        m_worst = std::max(m_worst, m_clock.nsecsElapsed() - m_last - qint64(kProbeInterval.count()) * 1'000'000);
        m_timer.stop();
        return double(std::max<qint64>(m_worst, 0)) / 1e6;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    // Nanoseconds on m_clock at the latest tick; 0 stands for the moment of start().
    qint64 m_last = 0;
    qint64 m_worst = 0;
};

// Runs the event loop until `done` holds or `limit` passed; whether it held.
bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const Clock::time_point end = Clock::now() + limit;
    // The condition is tested before the deadline, so one that already holds returns true without
    // handling a single event, and one that came true in the last pass still counts.
    while (!done()) {
        if (Clock::now() > end)
            return false;
        // Handles what is pending, for about 5 ms at most, and returns without waiting for more.
        // The loop therefore polls `done` continuously and adds no sleep of its own to the
        // lateness being measured.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void runFor(std::chrono::milliseconds span)
{
    runUntil([] { return false; }, span);
}

// A model that reads nothing from the desktop but what the scenario is about.
kovra::MonitorOptions quietOptions()
{
    // Scenarios start from these and put back the one part they measure: the clipboard ones clear
    // `pasteboard`, the GPU ones clear `readStatistics`. The hour is longer than any of those
    // scenarios lasts, so no periodic now-playing read falls into the figures.
    kovra::MonitorOptions options;
    options.pasteboard = std::make_shared<kovra::test::FakePasteboard>();
    options.readStatistics = [] { return kovra::StatisticsReadings{}; };
    options.nowPlayingInterval = 1h;
    return options;
}

// A stallMs of -1 marks a scenario that could not be set up; the note then holds the reason.
struct Result {
    double stallMs = 0;
    QString note;
};

// Set in main() once an application object exists, which applicationFilePath() needs.
// otherClient() and main() start this same executable again through it.
QString programPath;

// --- helpers that run as other X clients ---

bool stdinClosed()
{
    // A zero timeout makes this a check that never waits. The read follows only when poll reported
    // something, and returns 0 at end of file; a byte that did arrive is swallowed and means the
    // pipe is still open. The pipe also closes if the parent dies, so the helper does not outlive
    // it for long.
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (::poll(&input, 1, 0) <= 0)
        return false;
    char byte;
    return ::read(STDIN_FILENO, &byte, 1) <= 0;
}

// Takes the clipboard every second and never answers a request for its data, as a hung program does.
int frozenOwner()
{
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection))
        return 1;
    // Walks to the screen that DISPLAY names; for screen 0 the loop does not run.
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    const xcb_window_t window = xcb_generate_id(connection);
    // A selection needs a window as its owner, and this one serves for nothing else: it is
    // input-only, one pixel in size and never mapped.
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screens.data->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    const char name[] = "CLIPBOARD";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
    if (!atom)
        return 1;
    // otherClient() waits for this line. Output to a pipe is buffered in blocks, so without the
    // flush the parent would not see it until much later.
    std::printf("ready\n");
    std::fflush(stdout);
    // An upper bound in case the parent neither closes the pipe nor exits.
    const Clock::time_point end = Clock::now() + 300s;
    Clock::time_point next = Clock::now();
    while (Clock::now() < end && !stdinClosed()) {
        if (Clock::now() >= next) {
            xcb_set_selection_owner(connection, window, atom->atom, XCB_CURRENT_TIME);
            xcb_flush(connection);
            // Adding to the due time instead of to the current time keeps the one-second rhythm
            // from drifting by the 20 ms sleeps. The first taking happens on the first pass, as
            // `next` starts at the current time.
            next += 1s;
        }
        // Requests for the data are read and dropped.
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection))
            std::free(event);
        std::this_thread::sleep_for(20ms);
    }
    std::free(atom);
    xcb_disconnect(connection);
    return 0;
}

// Copies a PNG of just under 25 MB (noise, so it does not compress) and serves it until told to stop.
int pngOwner(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QImage image(2860, 2860, QImage::Format_RGB888);
    // A fixed seed gives the same image, and so the same amount of data, on every run.
    QRandomGenerator random(25);
    // A line is 2860 * 3 = 8580 bytes, which divides by 4, so 2145 random words fill it exactly.
    // The whole image is 2860 lines of that, 24,538,800 bytes before the PNG framing.
    for (int y = 0; y < image.height(); ++y)
        random.fillRange(reinterpret_cast<quint32*>(image.scanLine(y)), image.bytesPerLine() / 4);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG", 100);
    auto* mime = new QMimeData;
    mime->setData(QStringLiteral("image/png"), png);
    // The clipboard takes ownership of `mime`. Under X11 the bytes stay in this process and are
    // handed out on request, so the event loop below has to keep running for as long as anyone may
    // paste.
    QGuiApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
    // pngCopy() cuts the size out of this line after the six characters of "ready ", so the two
    // must change together.
    std::printf("ready %lld\n", static_cast<long long>(png.size()));
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char byte;
        if (::read(STDIN_FILENO, &byte, 1) <= 0)
            app.quit();
    });
    QTimer::singleShot(300s, &app, &QCoreApplication::quit);
    return app.exec();
}

// Starts this program as another client in `mode` and waits for its first line.
std::unique_ptr<QProcess> otherClient(const QString& mode, QByteArray* firstLine = nullptr)
{
    auto process = std::make_unique<QProcess>();
    // The child's errors go straight to the terminal, while its standard output stays readable
    // here for the "ready" line.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(programPath, {mode});
    if (!process->waitForStarted(10000))
        return nullptr;
    // Waits by turning the event loop instead of blocking on the process, so a model that already
    // exists keeps working meanwhile. A child that exits early ends the wait too; its first line
    // then decides. On a null return the QProcess is destroyed, which kills a child still running.
    if (!runUntil([&] { return process->canReadLine() || process->state() != QProcess::Running; }, 60s))
        return nullptr;
    const QByteArray line = process->readLine().trimmed();
    if (firstLine)
        *firstLine = line;
    return line.startsWith("ready") ? std::move(process) : nullptr;
}

void stopClient(QProcess& process)
{
    // Closing its standard input is the signal both helpers watch for. One that has not left after
    // 5 s is killed, and the last wait collects it; for a process already gone that wait returns
    // at once.
    process.closeWriteChannel();
    if (!process.waitForFinished(5000))
        process.kill();
    process.waitForFinished(2000);
}

// --- scenarios ---

Result clipboardOwner()
{
    QTemporaryDir dir;
    kovra::Settings settings(dir.filePath(QStringLiteral("KovraMonitor.conf")));
    kovra::MonitorOptions options = quietOptions();
    options.pasteboard = nullptr;  // the desktop's clipboard
    // Made before the other client starts, so the model is already there when the clipboard is
    // first taken.
    kovra::Monitor monitor(settings, std::move(options));
    std::unique_ptr<QProcess> owner = otherClient(QStringLiteral("--frozen-owner"));
    if (!owner)
        return {-1, QStringLiteral("the other client did not start")};
    StallProbe probe;
    probe.start();
    runFor(10s);
    // Read before stopClient(), which blocks this thread while the helper exits; the other way
    // round, that wait would be counted as a stall.
    const double stall = probe.stop();
    stopClient(*owner);
    return {stall, QStringLiteral("10 s with the owner taking the clipboard each second")};
}

Result pngCopy()
{
    QTemporaryDir dir;
    kovra::Settings settings(dir.filePath(QStringLiteral("KovraMonitor.conf")));
    kovra::MonitorOptions options = quietOptions();
    options.pasteboard = nullptr;
    kovra::Monitor monitor(settings, std::move(options));
    StallProbe probe;
    QByteArray ready;
    std::unique_ptr<QProcess> owner = otherClient(QStringLiteral("--png-owner"), &ready);
    if (!owner)
        return {-1, QStringLiteral("the other client did not start")};
    // Measured from the copy until the history holds it, and a moment after.
    probe.start();
    // The history starts empty, so its first entry tells that the image has arrived. Should it
    // never come, the stall up to the limit is still reported, with the note saying so.
    const bool recorded = runUntil([&] { return !monitor.clips().isEmpty(); }, 60s);
    runFor(500ms);
    const double stall = probe.stop();
    stopClient(*owner);
    return {stall, QStringLiteral("%1 bytes of PNG; %2").arg(QString::fromLatin1(ready.mid(6)),
                                                               recorded ? "recorded" : "not recorded in 60 s")};
}

bool isTmpfsOtherThan(const QString& folder, const QString& other)
{
    // Compares device numbers only; the type of filesystem is not looked at. Different numbers are
    // what matters, since a rename cannot cross them and the data has to be copied. A path that
    // cannot be read gives false.
    struct stat a {};
    struct stat b {};
    return ::stat(QFile::encodeName(folder).constData(), &a) == 0
           && ::stat(QFile::encodeName(other).constData(), &b) == 0 && a.st_dev != b.st_dev;
}

Result crossfsSave(qint64 mib, QString tmpfs)
{
    QTemporaryDir dir;  // the received-files folder's filesystem
    // QTemporaryDir creates only its own last folder, so the parent has to exist first.
    QDir().mkpath(tmpfs);
    QTemporaryDir elsewhere(tmpfs + QStringLiteral("/kovra-stalls-XXXXXX"));
    if (!elsewhere.isValid() || !isTmpfsOtherThan(elsewhere.path(), dir.path()))
        return {-1, QStringLiteral("%1 is not another filesystem than %2").arg(tmpfs, dir.path())};
    kovra::Settings settings(dir.filePath(QStringLiteral("KovraMonitor.conf")));
    kovra::PhoneLink::Options linkOptions = kovra::test::loopbackLinkOptions(&settings, 60s);
    linkOptions.keyFolder = dir.filePath(QStringLiteral("support"));
    linkOptions.inboxFolder = dir.filePath(QStringLiteral("Downloads/KovraLink"));
    linkOptions.pasteboard = std::make_shared<kovra::test::FakePasteboard>();
    linkOptions.productNameFile = dir.filePath(QStringLiteral("product_name"));
    kovra::PhoneLink link(linkOptions);
    std::optional<kovra::IncomingPrompt> asked;
    link.ask = [&](const std::optional<kovra::IncomingPrompt>& prompt) { asked = prompt; };
    link.apply(true);
    if (!runUntil([&] { return link.port() != 0; }, 10s))
        return {-1, QStringLiteral("the link did not listen")};
    kovra::test::FakePhone phone = kovra::test::pairedPhone(link);

    // Worked out in 64 bits: the default 2048 MiB is 2,147,483,648 bytes, one more than a signed
    // 32-bit number holds.
    const qint64 size = mib * 1024 * 1024;
    const kovra::LinkProtocol::Offer file{kovra::test::newId(), QStringLiteral("big.bin"), size};
    const QString batch = kovra::test::newId();
    std::atomic<bool> finished{false};
    std::optional<kovra::test::PhoneReply> announced;
    // The phone's exchange runs on a thread of its own so that the main thread is free to turn its
    // event loop, where the prompt is awaited. Sending from here would hold that loop up until the
    // reply came.
    std::thread announcing([&] {
        announced = phone.send({{"type", "announce"}, {"transfer", batch}, {"files", kovra::test::offers({file})}});
        finished = true;
    });
    runUntil([&] { return finished.load(); }, 30s);
    announcing.join();
    if (!asked)
        return {-1, QStringLiteral("the Mac did not ask")};
    // Accepting with this folder is what sends the save across filesystems: the inbox is under
    // `dir`, the target under `tmpfs`. It comes before the stream is requested below.
    link.decide(*asked, true, elsewhere.path());

    // Still true from the announcement; left so, the flag would no longer tell when the upload is
    // over.
    finished = false;
    // A plain bool is enough: the streaming thread writes it, and it is read only after the join.
    bool savedReply = false;
    std::thread streaming([&] {
        std::optional<kovra::test::PhoneReply> started = phone.send(
            {{"id", "PUT-1"}, {"type", "stream-put"}, {"transfer", file.id}, {"total", size}});
        if (started && started->json.value("ok").toBool()) {
            kovra::test::PhoneStream::upload(*started->socket, phone.linkKey(), file.id, size,
                                             [](char* out, qsizetype count, qint64 offset) {
                                                 // Fills a chunk with the number of the MiB it starts
                                                 // in, modulo 256: offset 5 MiB gives 5, offset 300
                                                 // MiB gives 300 - 256 = 44.
                                                 std::memset(out, int(offset / (1 << 20)) & 0xff, size_t(count));
                                             });
            if (const std::optional<QByteArray> frame = started->socket->receiveFrame())
                if (const std::optional<kovra::test::PhoneReply> reply = phone.open(*frame))
                    savedReply = reply->json.value("ok").toBool();
        }
        finished = true;
    });
    StallProbe probe;
    probe.start();
    const QString saved = QDir(elsewhere.path()).filePath(QStringLiteral("big.bin"));
    // Both are needed: the phone must have finished its exchange, and the file must stand in the
    // chosen folder at its full size. The 600 s limit bounds a save that does not complete.
    runUntil([&] { return finished.load() && QFileInfo(saved).size() == size; }, 600s);
    runFor(300ms);
    // Taken before the join, which may block this thread.
    const double stall = probe.stop();
    streaming.join();
    const bool complete = QFileInfo(saved).size() == size;
    QFile::remove(saved);
    // The three texts go in through a single arg() call, so a percent sign in the folder's name
    // cannot be taken for a placeholder.
    return {stall, QStringLiteral("%1 MiB into %2; %3, final reply %4")
                       .arg(mib)
                       .arg(tmpfs, complete ? "saved" : "not saved", savedReply ? "ok" : "missing")};
}

Result slider()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("KovraMonitor.conf"));
    // Made before the settings object, so that the watcher is in place by the time anything is
    // written to the file.
    kovra::test::FileWrites writes(path);
    kovra::Settings settings(path);
    kovra::SettingsKey::registerDefaults(settings);
    kovra::test::FakeLoginItem loginItem;
    kovra::GeneralSettingsTab tab(settings, loginItem);
    QSlider* opacity = tab.opacitySlider();
    // Starting from the minimum makes the drag cover the whole range. The second that follows lets
    // a write caused by this or by building the tab land before writesBefore is taken, so the note
    // counts the drag's writes only.
    opacity->setValue(opacity->minimum());
    runFor(1s);
    const int writesBefore = writes.count();

    // One step per event, a little faster than a mouse reports a drag.
    int position = opacity->minimum();
    QTimer steps;
    steps.setTimerType(Qt::PreciseTimer);
    QObject::connect(&steps, &QTimer::timeout, [&] {
        // The timer may fire again before runUntil() sees the end, so the position is kept from
        // passing the maximum.
        if (position < opacity->maximum())
            opacity->setValue(++position);
    });
    StallProbe probe;
    probe.start();
    // At 2 ms a step, 700 steps take about 1.4 s.
    steps.start(2);
    runUntil([&] { return position >= opacity->maximum(); }, 30s);
    steps.stop();
    runFor(1s);  // the write once the steps rest
    const double stall = probe.stop();
    return {stall, QStringLiteral("%1 steps, %2 file writes").arg(opacity->maximum() - opacity->minimum())
                       .arg(writes.count() - writesBefore)};
}

Result nvml()
{
    kovra::test::NvmlStub& stub = kovra::test::NvmlStub::shared();
    stub.configure(1, 37, 300ms);
    // Has to run on this thread: the note reports how many stub calls were made on the thread
    // marked here.
    stub.markMainThread();
    QTemporaryDir dir;
    kovra::Settings settings(dir.filePath(QStringLiteral("KovraMonitor.conf")));
    kovra::MonitorOptions options = quietOptions();
    options.readStatistics = nullptr;  // the machine's readers
#ifdef KOVRA_GPU_OFF_MAIN_THREAD
    kovra::test::FakeGpuTree tree;
    tree.pciDevice(QStringLiteral("0000:01:00.0"), "0x10de", "0x030000", "active");
    kovra::GpuLoadOptions gpu;
    gpu.root = tree.root();
    gpu.nvmlLibrary = stub.path();
    options.gpuLoad = std::make_shared<kovra::GpuLoadSampler>(gpu);
#endif
    // Before, the model found the stub as libnvidia-ml.so.1 on LD_LIBRARY_PATH, set by the parent.
    StallProbe probe;
    // Started before the model is built, so library calls made in its constructor count as well.
    probe.start();
    kovra::Monitor monitor(settings, std::move(options));
    runFor(6s);
    const double stall = probe.stop();
    return {stall, QStringLiteral("6 s of 1 s refreshes; %1 NVML calls on the main thread, GPU shown %2")
                       .arg(stub.mainThreadCalls())
                       .arg(monitor.gpu() ? QString::number(*monitor.gpu()) : QStringLiteral("none"))};
}

double threadCpuMs()
{
    // Time this thread alone spent on a CPU; sleeping and other threads do not add to it. Only
    // differences between two readings mean anything.
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Children that do nothing but exist, each with the descriptors it inherited, gone with this process.
std::vector<pid_t> startProcesses(int count)
{
    std::vector<pid_t> children;
    for (int i = 0; i < count; ++i) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            // The child must not leave this loop: it is a copy of the bench and would otherwise
            // carry on with the parent's scenario.
            for (;;)
                ::pause();
        }
        // A failed fork gives -1 and is left out, so the note's count is of processes that really
        // exist, and stopProcesses() does not pass -1 to kill(), where it would mean every process
        // it may signal.
        if (child > 0)
            children.push_back(child);
    }
    return children;
}

void stopProcesses(const std::vector<pid_t>& children)
{
    // All are signalled before any is waited for, so they die side by side. The wait is needed
    // too: until it is done, a dead child remains in /proc as a zombie.
    for (const pid_t child : children)
        ::kill(child, SIGKILL);
    for (const pid_t child : children)
        ::waitpid(child, nullptr, 0);
}

Result fdinfo()
{
    // Forked before the model and its sampler exist, so the children do not inherit descriptors
    // those open.
    const std::vector<pid_t> children = startProcesses(300);
    QString note = QStringLiteral("%1 processes").arg(children.size());
    QTemporaryDir dir;
    kovra::Settings settings(dir.filePath(QStringLiteral("KovraMonitor.conf")));
    kovra::MonitorOptions options = quietOptions();
    options.readStatistics = nullptr;
#ifdef KOVRA_GPU_OFF_MAIN_THREAD
    // An Intel card awake, and the real /proc with its processes.
    kovra::test::FakeGpuTree tree;
    tree.pciDevice(QStringLiteral("0000:00:02.0"), "0x8086", "0x030000", "active");
    tree.drmCard(QStringLiteral("card0"), QStringLiteral("0000:00:02.0"));
    // The link can be made only once the name is free, and rmdir removes only an empty folder, so
    // this has to come before anything is placed under the tree's own proc.
    QDir(tree.root()).rmdir(QStringLiteral("proc"));
    tree.link(QStringLiteral("proc"), QStringLiteral("/proc"));
    kovra::GpuLoadOptions gpu;
    gpu.root = tree.root();
    {
        // Both samples use one object, so the second shows the cost once whatever the first one
        // kept is there. The block ends this object's life before the model gets a sampler of its
        // own.
        kovra::GpuLoad load(gpu);
        const double start = threadCpuMs();
        load.sample(Clock::now());
        const double first = threadCpuMs();
        load.sample(Clock::now());
        const double second = threadCpuMs();
        note += QStringLiteral("; CPU of a sample on the real /proc: first %1 ms, next %2 ms (%3 descriptors)")
                    .arg(first - start, 0, 'f', 2)
                    .arg(second - first, 0, 'f', 2)
                    .arg(load.clientScanner().linksResolved());
    }
    {
        // The same count of processes, each with a card open among 40 descriptors: fdinfo read and parsed.
        kovra::test::FakeGpuTree clients;
        clients.pciDevice(QStringLiteral("0000:00:02.0"), "0x8086", "0x030000", "active");
        clients.drmCard(QStringLiteral("card0"), QStringLiteral("0000:00:02.0"));
        // 300 processes with 39 sockets and one card each make 12,000 descriptors.
        for (int pid = 1000; pid < 1300; ++pid) {
            // The socket numbers do not repeat: process 1000 uses 100000 to 100038, and process
            // 1001 starts at 100100.
            for (int fd = 0; fd < 39; ++fd)
                clients.descriptor(pid, fd, QStringLiteral("socket:[%1]").arg(pid * 100 + fd));
            clients.descriptor(pid, 39, QStringLiteral("/dev/dri/renderD128"),
                               kovra::test::FakeGpuTree::i915Fdinfo(QStringLiteral("0000:00:02.0"), quint64(pid), 1000));
        }
        kovra::GpuLoadOptions fake;
        fake.root = clients.root();
        kovra::GpuLoad load(fake);
        // Read after the fake tree is built, so writing its thousands of entries is not part of
        // the figure.
        const double start = threadCpuMs();
        load.sample(Clock::now());
        const double first = threadCpuMs();
        load.sample(Clock::now());
        const double second = threadCpuMs();
        note += QStringLiteral("; with 300 DRM clients: first %1 ms, next %2 ms")
                    .arg(first - start, 0, 'f', 2)
                    .arg(second - first, 0, 'f', 2);
    }
    // The model's sampler gets the tree linked to the real /proc, not the 300 made-up clients.
    options.gpuLoad = std::make_shared<kovra::GpuLoadSampler>(gpu);
#else
    note += QStringLiteral("; no GPU load from fdinfo in this build");
#endif
    StallProbe probe;
    probe.start();
    {
        // The model is destroyed inside this block, before the probe stops, so a slow shutdown of
        // its sampler shows up as a stall too.
        kovra::Monitor monitor(settings, std::move(options));
        runFor(5s);
    }
    const double stall = probe.stop();
    stopProcesses(children);
    return {stall, note};
}

struct Scenario {
    const char* name;
    // Chooses the xcb platform over offscreen for the child, and makes main() pass over the
    // scenario when DISPLAY is empty.
    bool needsDisplay;
};
// Each name must also have a branch in runScenario(). One without would make the child exit with 2
// and no RESULT line, which main() reports as not finished.
const Scenario kScenarios[] = {
    {"clipboard-owner", true}, {"png-copy", true}, {"crossfs-save", false},
    {"slider", false},         {"nvml", false},    {"fdinfo", false},
};

int runScenario(const QString& name, qint64 crossfsMib, const QString& tmpfs)
{
    Result result;
    if (name == QLatin1String("clipboard-owner"))
        result = clipboardOwner();
    else if (name == QLatin1String("png-copy"))
        result = pngCopy();
    else if (name == QLatin1String("crossfs-save"))
        result = crossfsSave(crossfsMib, tmpfs);
    else if (name == QLatin1String("slider"))
        result = slider();
    else if (name == QLatin1String("nvml"))
        result = nvml();
    else if (name == QLatin1String("fdinfo"))
        result = fdinfo();
    else
        return 2;
    // The parent finds this line by its first word, then splits the rest at the first space:
    // "RESULT 12.3 700 steps" becomes the stall "12.3" and the note "700 steps". The number must
    // therefore hold no space.
    std::printf("RESULT %.1f %s\n", result.stallMs, qPrintable(result.note));
    std::fflush(stdout);
    return 0;
}

// The stub found where the model before looked for the real library.
QString nvmlFolder(const QTemporaryDir& dir)
{
    const QString folder = dir.filePath(QStringLiteral("nvml"));
    QDir().mkpath(folder);
    // Called once per scenario with the same folder. From the second call on the link already
    // exists, QFile::link() fails without replacing it, and the first link goes on serving.
    QFile::link(kovra::test::NvmlStub::shared().path(), folder + QStringLiteral("/libnvidia-ml.so.1"));
    return folder;
}

}  // namespace

int main(int argc, char** argv)
{
    // The helper modes are settled before any application object is made: the frozen owner needs
    // none, and the PNG owner creates its own.
    if (argc > 1 && std::strcmp(argv[1], "--frozen-owner") == 0)
        return frozenOwner();
    if (argc > 1 && std::strcmp(argv[1], "--png-owner") == 0)
        return pngOwner(argc, argv);

    QStringList chosen;
    qint64 crossfsMib = 2048;
    QString tmpfs = QStringLiteral("/dev/shm");
    QString run;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (argument == QLatin1String("--run") && i + 1 < argc)
            run = QString::fromLocal8Bit(argv[++i]);
        else if (argument == QLatin1String("--crossfs-mib") && i + 1 < argc)
            crossfsMib = std::max(1, std::atoi(argv[++i]));
        else if (argument == QLatin1String("--tmpfs") && i + 1 < argc)
            tmpfs = QString::fromLocal8Bit(argv[++i]);
        else
            chosen << argument;
    }
    if (!run.isEmpty()) {
        // The child runs one scenario with a full QApplication, as the slider scenario builds
        // widgets. The parent below makes do with QCoreApplication, so it starts without a display
        // as well.
        QApplication app(argc, argv);
        programPath = QCoreApplication::applicationFilePath();
        return runScenario(run, crossfsMib, tmpfs);
    }

    QCoreApplication app(argc, argv);
    programPath = QCoreApplication::applicationFilePath();
    QTemporaryDir dir;
    const QString hasDisplay = qEnvironmentVariable("DISPLAY");
    std::printf("%-16s %10s  %s\n", "scenario", "stall ms", "notes");
    int failures = 0;
    for (const Scenario& scenario : kScenarios) {
        // With no names given everything runs; a name that matches no scenario selects nothing.
        if (!chosen.isEmpty() && !chosen.contains(QLatin1String(scenario.name)))
            continue;
        if (scenario.needsDisplay && hasDisplay.isEmpty()) {
            std::printf("%-16s %10s  needs an X server: run it inside scripts/test-services\n", scenario.name, "-");
            continue;
        }
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), scenario.needsDisplay ? "xcb" : "offscreen");
        // Has to be set here, in the parent: the dynamic loader reads the variable when a process
        // starts, so the child could not set it for itself.
        environment.insert(QStringLiteral("LD_LIBRARY_PATH"), nvmlFolder(dir));
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.debug=false;qt.*=false"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(programPath, {QStringLiteral("--run"), QLatin1String(scenario.name), QStringLiteral("--crossfs-mib"),
                                  QString::number(crossfsMib), QStringLiteral("--tmpfs"), tmpfs});
        // 15 minutes leave room for the longest scenario, whose save alone may wait 600 s.
        const bool ended = child.waitForFinished(15 * 60 * 1000);
        QByteArray line;
        for (const QByteArray& output : child.readAllStandardOutput().split('\n'))
            if (output.startsWith("RESULT "))
                line = output.mid(7);
        // A child that crashed has ended but left no RESULT line, so both are checked. One failure
        // does not stop the scenarios after it; it only turns the exit code to 1.
        if (!ended || line.isEmpty()) {
            child.kill();
            std::printf("%-16s %10s  did not finish\n", scenario.name, "-");
            ++failures;
            continue;
        }
        const qsizetype space = line.indexOf(' ');
        std::printf("%-16s %10s  %s\n", scenario.name, line.left(space).constData(), line.mid(space + 1).constData());
        std::fflush(stdout);
    }
    return failures == 0 ? 0 : 1;
}
