#include "model/Monitor.h"

#include "core/ClipReader.h"
#include "core/NoteStorage.h"
#include "core/Settings.h"
#include "core/SettingsKey.h"
#include "core/NowPlayingReader.h"
#include "core/Statistics.h"
#include "link/CloudFiles.h"
#include "link/LinkProtocol.h"
#include "link/PairHandshake.h"
#include "phone/PhoneLink.h"
#include "system/GpuLoadSampler.h"
#include "system/MprisMediaRemote.h"
#include "system/NowPlayingHelper.h"
#include "system/Pasteboard.h"
#include "system/X11Pasteboard.h"
#include "transfer/FileInbox.h"
#include "transfer/FileOutbox.h"
#include "transfer/TransferBoard.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>

#include <utility>

namespace kovra {
namespace {

Q_LOGGING_CATEGORY(lcMonitor, "KovraMonitor.model")

const QString noCopyYet = QStringLiteral("Nothing copied on the Mac yet");
const QString latestIsImage = QStringLiteral("The latest copy is an image (not supported yet)");

std::shared_ptr<Pasteboard> pasteboardOrDesktop(std::shared_ptr<Pasteboard> given)
{
    if (given)
        return given;
    return std::make_shared<X11Pasteboard>();
}

std::shared_ptr<NowPlayingReader> readerOrDesktop(std::shared_ptr<NowPlayingReader> given)
{
    if (given)
        return given;
    return std::make_shared<NowPlayingReader>(std::make_shared<MprisMediaRemote>(),
                                              std::make_shared<NowPlayingHelper>(NowPlayingHelper::folderFromEnvironment()),
                                              NowPlayingHelper::isOffered());
}

std::shared_ptr<GpuLoadSampler> gpuLoadOrMachine(const MonitorOptions& options)
{
    if (options.readStatistics)
        return nullptr;
    return options.gpuLoad ? options.gpuLoad : std::make_shared<GpuLoadSampler>();
}

}  // namespace

Monitor::Monitor(QObject* parent)
    : Monitor(Settings::instance(), MonitorOptions{}, parent)
{
}

Monitor::Monitor(Settings& settings, MonitorOptions options, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_options(std::move(options))
    , m_pasteboard(pasteboardOrDesktop(m_options.pasteboard))
    , m_nowPlayingReader(readerOrDesktop(m_options.nowPlayingReader))
    , m_gpuLoad(gpuLoadOrMachine(m_options))
    , m_statisticsTimer(this)
    , m_clipboardTimer(this)
    , m_nowPlayingTimer(this)
    , m_notesFile(m_options.notesFile.isEmpty() ? NoteStorage::url() : m_options.notesFile)
{
    m_noteSaveTimer.setSingleShot(true);
    m_noteSaveTimer.setInterval(m_options.noteSaveDelay);
    connect(&m_noteSaveTimer, &QTimer::timeout, this, &Monitor::saveNote);
    // Defaults come before anything reads a setting, so every part sees registered values from the start.
    SettingsKey::registerDefaults(m_settings);
    trace("registerDefaults");
    m_pomodoro = std::make_unique<Pomodoro>(m_settings, m_options.pomodoroClock);
    // Reading starts with the model, so what was copied before is never recorded. Each finished read is
    // taken on its own turn of the event loop, never inside the write or click that caused it.
    m_clipReader = std::make_unique<ClipReader>(m_pasteboard);
    connect(m_clipReader.get(), &ClipReader::finished, this, &Monitor::pollClipboard, Qt::QueuedConnection);
    runSelfChecks();
    restoreShelf();
    loadNote();
    hookFocusTimer();
    installPhoneLinkCallbacks();
    applyPhoneLinkSetting();
    refresh();
    refreshNowPlaying();
    observeNowPlaying();
    startTimers();
}

Monitor::~Monitor()
{
    // Quitting right after typing keeps the last words.
    if (m_noteSaveTimer.isActive())
        saveNote();
}

NotchMode Monitor::mode() const
{
    if (m_incoming)
        return NotchMode::prompt;
    if (m_hovering || m_dragging || m_pinned)
        return NotchMode::open;
    if (m_transferring)
        return NotchMode::transfer;
    if (m_alertText)
        return NotchMode::alert;
    if (m_nowPlaying && m_nowPlaying->isPlaying && m_settings.boolValue(SettingsKey::notchMusic))
        return NotchMode::music;
    return NotchMode::collapsed;
}

bool Monitor::isTall() const
{
    return mode() == NotchMode::open && m_tab == NotchTab::clipboard && m_clipsExpanded;
}

void Monitor::setOnModeChange(std::function<void()> hook)
{
    m_onModeChange = std::move(hook);
}

void Monitor::modeMayHaveChanged()
{
    if (m_onModeChange)
        m_onModeChange();
}

void Monitor::trace(const char* step) const
{
    if (m_options.trace)
        m_options.trace(step);
}

void Monitor::setBattery(std::optional<BatteryReading> value)
{
    m_battery = value;
    emit batteryChanged();
}

void Monitor::setRam(RamReading value)
{
    m_ram = value;
    emit ramChanged();
}

void Monitor::setCpu(double value)
{
    m_cpu = value;
    emit cpuChanged();
}

void Monitor::setGpu(std::optional<double> value)
{
    m_gpu = value;
    emit gpuChanged();
}

void Monitor::setTemperature(std::optional<double> value)
{
    m_temperature = value;
    emit temperatureChanged();
}

void Monitor::setNowPlaying(std::optional<NowPlaying> value)
{
    // A value set here is newer than any reading still on its way.
    m_nowPlayingStored = m_nowPlayingRequests;
    storeNowPlaying(std::move(value));
}

void Monitor::storeNowPlaying(std::optional<NowPlaying> value)
{
    const bool wasPresent = m_nowPlaying.has_value();
    const bool wasPlaying = wasPresent && m_nowPlaying->isPlaying;
    m_nowPlaying = std::move(value);
    emit nowPlayingChanged();
    // A new title or a moved position alone leaves the mode as it was.
    const bool isPresent = m_nowPlaying.has_value();
    if (wasPresent != isPresent || (isPresent && wasPlaying != m_nowPlaying->isPlaying))
        modeMayHaveChanged();
}

void Monitor::setNote(const QString& value)
{
    m_note = value;
    emit noteChanged();
    scheduleNoteSave();
}

void Monitor::setNoteBeforeRefine(std::optional<QString> value)
{
    m_noteBeforeRefine = std::move(value);
    emit noteBeforeRefineChanged();
}

void Monitor::setRefining(bool value)
{
    m_refining = value;
    emit refiningChanged();
}

void Monitor::setClipsExpanded(bool value)
{
    m_clipsExpanded = value;
    emit clipsExpandedChanged();
    modeMayHaveChanged();
}

void Monitor::setTab(NotchTab value)
{
    m_tab = value;
    emit tabChanged();
}

void Monitor::setClips(const QList<ClipItem>& value)
{
    m_clips = value;
    emit clipsChanged();
}

void Monitor::setShelf(const QStringList& value)
{
    m_shelf = value;
    emit shelfChanged();
    m_settings.setValue(SettingsKey::shelf, m_shelf);
}

void Monitor::addToShelf(const QString& path)
{
    // Only absolute paths mean the same file at the next start.
    const QString cleaned = QDir::cleanPath(path);
    if (!QDir::isAbsolutePath(cleaned) || m_shelf.contains(cleaned))
        return;
    setShelf(m_shelf + QStringList{cleaned});
}

void Monitor::setAlertText(std::optional<QString> value)
{
    m_alertText = std::move(value);
    emit alertTextChanged();
    modeMayHaveChanged();
}

void Monitor::setTransferring(bool value)
{
    m_transferring = value;
    emit transferringChanged();
    modeMayHaveChanged();
}

void Monitor::setIncoming(std::optional<IncomingPrompt> value)
{
    m_incoming = std::move(value);
    emit incomingChanged();
    modeMayHaveChanged();
}

void Monitor::setHovering(bool value)
{
    const bool wasHovering = m_hovering;
    m_hovering = value;
    emit hoveringChanged();
    if (!wasHovering && value) {
        refreshNowPlaying();
        reloadNote();
    }
    // Leaving the notch folds the long clipboard list back unless the notch is held open.
    if (!value && !m_pinned && m_clipsExpanded)
        setClipsExpanded(false);
    modeMayHaveChanged();
}

void Monitor::setPinned(bool value)
{
    m_pinned = value;
    emit pinnedChanged();
    modeMayHaveChanged();
}

void Monitor::setDragging(bool value)
{
    m_dragging = value;
    emit draggingChanged();
    modeMayHaveChanged();
}

bool Monitor::isReadingNowPlaying() const
{
    return mode() == NotchMode::open || m_settings.boolValue(SettingsKey::notchMusic);
}

void Monitor::onStatisticsTimer()
{
    ++m_tick;
    // Every second while someone looks at the gauges, every fifth second otherwise.
    if (mode() == NotchMode::open || m_tick % 5 == 0)
        refresh();
}

void Monitor::onClipboardTimer()
{
    pollClipboard();
}

void Monitor::onNowPlayingTimer()
{
    if (isReadingNowPlaying())
        refreshNowPlaying();
    modeMayHaveChanged();
}

void Monitor::onNowPlayingChanged()
{
    if (isReadingNowPlaying())
        refreshNowPlaying();
}

void Monitor::runSelfChecks()
{
    trace("runSelfChecks");
    // Each exercises its part once on throw-away data; a failure is logged and the program runs on.
    const struct {
        const char* name;
        bool (*check)();
    } checks[] = {
        {"link protocol", &LinkProtocol::selfCheck},
        {"file inbox", &FileInbox::gateCheck},
        {"file outbox", &FileOutbox::selfCheck},
        {"transfer board", &TransferBoard::selfCheck},
        {"relay files", &CloudFiles::selfCheck},
        {"now-playing reader", &NowPlayingReader::selfCheck},
        {"pairing handshake", &PairHandshake::selfCheck},
        {"clipboard image cap", &capImagesSelfCheck},
    };
    for (const auto& [name, check] : checks)
        if (!check())
            qCWarning(lcMonitor) << "self check failed:" << name;
}

void Monitor::restoreShelf()
{
    trace("restoreShelf");
    // Files deleted while the program was closed leave the shelf now; the pruned list is stored at once.
    // Only absolute paths were ever stored: anything else would resolve against whatever folder the
    // program happens to start in.
    const QStringList stored = m_settings.stringList(SettingsKey::shelf);
    QStringList kept;
    for (const QString& path : stored)
        if (QDir::isAbsolutePath(path) && QFileInfo::exists(path) && !kept.contains(path))
            kept << path;
    // Writing back a list that lost nothing would only put a value the user never set into the file.
    if (kept == stored) {
        m_shelf = kept;
        emit shelfChanged();
        return;
    }
    setShelf(kept);
}

void Monitor::loadNote()
{
    trace("loadNote");
    // A file that is there but unreadable leaves the note empty and unsaved, so the file stays as it is
    // until the user writes something (and then it is kept aside, not replaced).
    if (std::optional<QString> text = NoteStorage::read(m_notesFile))
        setNote(*text);
    else
        qCWarning(lcMonitor) << "the notes file cannot be read; it is kept as it is:" << m_notesFile;
}

void Monitor::hookFocusTimer()
{
    trace("hookFocusTimer");
    const QPointer<Monitor> self(this);
    m_pomodoro->setOnPhaseEnd([self](const QString& text) {
        if (self)
            self->show(text);
    });
}

PhoneLink& Monitor::phoneLink() const
{
    return m_options.phoneLink ? *m_options.phoneLink : PhoneLink::shared();
}

void Monitor::installPhoneLinkCallbacks()
{
    trace("installPhoneLinkCallbacks");
    PhoneLink& link = phoneLink();
    // The link outlives any model: every callback holds the model weakly and does nothing once it is gone.
    const QPointer<Monitor> self(this);
    link.latestText = [self]() -> PhoneLink::LatestText {
        if (!self)
            return {std::nullopt, noCopyYet};
        // A read finished since the last poll counts; one still under way does not.
        self->pollClipboard();
        if (self->m_clips.isEmpty())
            return {std::nullopt, noCopyYet};
        if (const std::optional<QString>& text = self->m_clips.first().text)
            return {*text, std::nullopt};
        return {std::nullopt, latestIsImage};
    };
    link.receive = [self](const QString& text) {
        if (!self)
            return;
        self->m_pasteboard->writeText(text);
        self->show(QStringLiteral("Clipboard received from your phone"));
    };
    link.receivedFile = [self](const QString& path) {
        if (!self)
            return;
        self->addToShelf(path);
        const QFileInfo file(path);
        self->show(QStringLiteral("Saved to ") + file.dir().dirName() + QStringLiteral(": ") + file.fileName());
    };
    link.phoneFetched = [self](const QString& name) {
        if (self)
            self->show(QStringLiteral("Your phone got ") + name);
    };
    link.notice = [self](const QString& text) {
        if (self)
            self->show(text);
    };
    // The connection goes with the model.
    connect(&link.transfers(), &LiveTransferBoard::activityChanged, this, &Monitor::setTransferring);
    link.ask = [self](const std::optional<IncomingPrompt>& prompt) {
        if (self)
            self->setIncoming(prompt);
    };
}

void Monitor::applyPhoneLinkSetting()
{
    trace("applyPhoneLinkSetting");
    phoneLink().apply(m_settings.boolValue(SettingsKey::phoneLink));
    // The settings window switches the link through the setting.
    connect(&m_settings, &Settings::changed, this, [this](const QString& key) {
        if (key != SettingsKey::phoneLink)
            return;
        const bool enabled = m_settings.boolValue(SettingsKey::phoneLink);
        if (phoneLink().isEnabled() != enabled)
            phoneLink().apply(enabled);
    });
}

void Monitor::sendToPhone(const QStringList& paths)
{
    QStringList texts;
    for (const QString& path : paths)
        texts << phoneLink().offer(path);
    if (texts.isEmpty())
        return;
    // One notice for the batch: any problem wins over success.
    for (const QString& text : std::as_const(texts)) {
        if (!text.startsWith(QLatin1String("Ready")))
            return show(text);
    }
    show(texts.first());
}

void Monitor::acceptIncomingElsewhere(const IncomingPrompt& prompt)
{
    // One folder dialog at a time; a pairing question has no files to save.
    if (m_choosingFolder || prompt.isPairing() || !m_options.chooseFolder)
        return;
    m_choosingFolder = true;
    const QPointer<Monitor> self(this);
    m_options.chooseFolder(
        QStringLiteral("Choose where to save (answer within a minute of the request)"),
        [self, prompt](const std::optional<QString>& folder) {
            if (!self)
                return;
            self->m_choosingFolder = false;
            if (!folder)
                return;  // cancelled: the question stays until it is answered or times out
            PhoneLink& link = self->phoneLink();
            if (link.asking() == prompt.batch)
                link.decide(prompt, true, *folder);
            else
                self->show(QStringLiteral("Too late. Send the file again from your phone."));
        });
}

void Monitor::observeNowPlaying()
{
    trace("observeNowPlaying");
    connect(m_nowPlayingReader.get(), &NowPlayingReader::didChange, this, &Monitor::onNowPlayingChanged,
            Qt::QueuedConnection);
}

void Monitor::startTimers()
{
    trace("startTimers");
    const auto start = [this](QTimer& timer, std::chrono::milliseconds interval, void (Monitor::*work)()) {
        timer.setInterval(interval);
        connect(&timer, &QTimer::timeout, this, work);
        timer.start();
    };
    start(m_statisticsTimer, m_options.statisticsInterval, &Monitor::onStatisticsTimer);
    start(m_clipboardTimer, m_options.clipboardInterval, &Monitor::onClipboardTimer);
    start(m_nowPlayingTimer, m_options.nowPlayingInterval, &Monitor::onNowPlayingTimer);
}

void Monitor::refresh()
{
    trace("refresh");
    StatisticsReadings readings = m_options.readStatistics ? m_options.readStatistics() : readStatistics();
    if (m_gpuLoad) {
        readings.gpu = m_gpuLoad->latest();
        m_gpuLoad->request();
    }
    const StatisticsState previous{m_ram, m_battery, m_cpu, m_gpu, m_temperature, m_lastTicks, m_gpuSamples};
    const StatisticsState next = nextStatistics(previous, readings);
    // Every field is set, changed or not, so the gauges redraw on each sample.
    setRam(next.ram);
    setBattery(next.battery);
    m_gpuSamples = next.gpuSamples;
    setGpu(next.gpu);
    setTemperature(next.temperature);
    m_lastTicks = next.lastTicks;
    setCpu(next.cpu);

    for (const QString& text : evaluateAlerts(m_battery, m_temperature, AlertSettings::read(m_settings), m_alerts))
        show(text);
}

void Monitor::show(const QString& text)
{
    setAlertText(text);
    // Each notice gets its own clear; one that finds another text in place leaves it to that one's.
    QTimer::singleShot(m_options.noticeDuration, this, [this, text] {
        if (m_alertText && *m_alertText == text)
            setAlertText(std::nullopt);
    });
}

void Monitor::refreshNowPlaying()
{
    trace("refreshNowPlaying");
    const quint64 request = ++m_nowPlayingRequests;
    const QPointer<Monitor> self(this);
    m_nowPlayingReader->fetch(m_nowPlaying, [self, request](std::optional<NowPlaying> answer) {
        if (!self || request <= self->m_nowPlayingStored)
            return;
        self->m_nowPlayingStored = request;
        self->storeNowPlaying(std::move(answer));
    });
}

void Monitor::media(MediaRemote::Command command)
{
    m_nowPlayingReader->send(command);
    QTimer::singleShot(m_options.mediaRefreshDelay, this, &Monitor::refreshNowPlaying);
}

void Monitor::reloadNote()
{
    trace("reloadNote");
    // The user is typing, or has just typed words the file does not hold yet: the note in memory is newer.
    if (m_pinned || m_noteSaveTimer.isActive())
        return;
    const std::optional<QString> text = NoteStorage::read(m_notesFile);
    if (text && *text != m_note)
        setNote(*text);
}

void Monitor::scheduleNoteSave()
{
    trace("scheduleNoteSave");
    m_noteToSave = m_note;
    m_noteSaveTimer.start();
}

void Monitor::saveNote()
{
    trace("saveNote");
    m_noteSaveTimer.stop();
    if (!NoteStorage::save(m_notesFile, m_noteToSave, QDateTime::currentDateTimeUtc()))
        qCWarning(lcMonitor) << "the note could not be saved; it stays in memory:" << m_notesFile;
}

void Monitor::copyNote()
{
    m_pasteboard->writeText(m_note);
}

void Monitor::pollClipboard()
{
    trace("pollClipboard");
    const qint64 size = m_settings.intValue(SettingsKey::clipboardSize);
    if (std::optional<QList<ClipItem>> next = kovra::pollClipboard(m_clipReader->latest(), m_lastPasteboardChange, m_clips, size))
        setClips(*next);
}

void Monitor::copy(const ClipItem& item)
{
    copyClip(*m_pasteboard, item);
}

void Monitor::copyText(const QString& text)
{
    m_pasteboard->writeText(text);
}

}  // namespace kovra
