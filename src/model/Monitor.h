#pragma once

#include "core/ClipboardHistory.h"
#include "core/NotchAlerts.h"
#include "core/NotchGeometry.h"
#include "core/NotchTab.h"
#include "core/NowPlaying.h"
#include "core/Pomodoro.h"
#include "link/IncomingPrompt.h"
#include "system/MediaRemote.h"
#include "system/NoteRefiner.h"
#include "system/SystemReaders.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kovra {

class ClipReader;
class GpuLoadSampler;
class NowPlayingReader;
class Pasteboard;
class PhoneLink;
class Settings;

// Asks the user for a folder without blocking: shows `message`, then calls `done` once on the main thread
// with the chosen folder, or nothing when the user cancelled. The notch's folder dialog lives in the UI.
using FolderChooser =
    std::function<void(const QString& message, std::function<void(const std::optional<QString>& folder)> done)>;

struct MonitorOptions {
    // Periods of the statistics, clipboard and now-playing timers.
    std::chrono::milliseconds statisticsInterval{1000};
    std::chrono::milliseconds clipboardInterval{500};
    std::chrono::milliseconds nowPlayingInterval{2000};
    // Told the name of each start-up step and each model hook as it runs (the names of the member
    // functions below), so their order and count can be checked.
    std::function<void(const char* step)> trace;
    // Where the clipboard history reads copies and writes them back; empty: the desktop clipboard.
    std::shared_ptr<Pasteboard> pasteboard = nullptr;
    // Takes one statistics sample, GPU included; empty: the machine's /proc and /sys, with the GPU
    // measured by `gpuLoad`.
    std::function<StatisticsReadings()> readStatistics = nullptr;
    // Measures the GPU off the main thread when readStatistics is empty; empty: the machine's cards.
    std::shared_ptr<GpuLoadSampler> gpuLoad = nullptr;
    // How long a notice stays before it is cleared.
    std::chrono::milliseconds noticeDuration{6000};
    // The phone-link coordinator the model serves; empty: PhoneLink::shared().
    PhoneLink* phoneLink = nullptr;
    // Picks the folder for "Save to…"; empty: that button does nothing.
    FolderChooser chooseFolder = nullptr;
    // Reads now playing and sends transport commands; empty: the MPRIS players of the session bus,
    // with the now-playing helper where the desktop offers it.
    std::shared_ptr<NowPlayingReader> nowPlayingReader = nullptr;
    // How long after a transport command now playing is read again.
    std::chrono::milliseconds mediaRefreshDelay{300};
    // The notes file; empty: NoteStorage::url().
    QString notesFile = QString();
    // How long the note rests unchanged before it is written.
    std::chrono::milliseconds noteSaveDelay{500};
    // Where the AI refine finds its tool and how long it may take.
    NoteRefiner::Options noteRefiner = NoteRefiner::Options();
    // The wall clock the focus timer counts down on; empty: the system clock.
    Pomodoro::WallClock pomodoroClock = nullptr;
};

// The one model behind the notch, on the main thread. Every observed property notifies on every set,
// also when the value is unchanged, so views redraw on each. `mode` is derived, never stored.
class Monitor : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<kovra::BatteryReading> battery READ battery WRITE setBattery NOTIFY batteryChanged)
    Q_PROPERTY(kovra::RamReading ram READ ram WRITE setRam NOTIFY ramChanged)
    Q_PROPERTY(double cpu READ cpu WRITE setCpu NOTIFY cpuChanged)
    Q_PROPERTY(std::optional<double> gpu READ gpu WRITE setGpu NOTIFY gpuChanged)
    Q_PROPERTY(std::optional<double> temperature READ temperature WRITE setTemperature NOTIFY temperatureChanged)
    Q_PROPERTY(std::optional<kovra::NowPlaying> nowPlaying READ nowPlaying WRITE setNowPlaying NOTIFY nowPlayingChanged)
    Q_PROPERTY(QString note READ note WRITE setNote NOTIFY noteChanged)
    Q_PROPERTY(std::optional<QString> noteBeforeRefine READ noteBeforeRefine WRITE setNoteBeforeRefine NOTIFY
                   noteBeforeRefineChanged)
    Q_PROPERTY(bool refining READ refining WRITE setRefining NOTIFY refiningChanged)
    Q_PROPERTY(bool clipsExpanded READ clipsExpanded WRITE setClipsExpanded NOTIFY clipsExpandedChanged)
    Q_PROPERTY(kovra::NotchTab tab READ tab WRITE setTab NOTIFY tabChanged)
    Q_PROPERTY(QList<kovra::ClipItem> clips READ clips WRITE setClips NOTIFY clipsChanged)
    Q_PROPERTY(QStringList shelf READ shelf WRITE setShelf NOTIFY shelfChanged)
    Q_PROPERTY(std::optional<QString> alertText READ alertText WRITE setAlertText NOTIFY alertTextChanged)
    Q_PROPERTY(bool transferring READ transferring WRITE setTransferring NOTIFY transferringChanged)
    Q_PROPERTY(std::optional<kovra::IncomingPrompt> incoming READ incoming WRITE setIncoming NOTIFY incomingChanged)
    Q_PROPERTY(bool hovering READ hovering WRITE setHovering NOTIFY hoveringChanged)
    Q_PROPERTY(bool pinned READ pinned WRITE setPinned NOTIFY pinnedChanged)
    Q_PROPERTY(bool dragging READ dragging WRITE setDragging NOTIFY draggingChanged)

public:
    // Registers the setting defaults in `settings` first, then runs the start-up steps in order.
    explicit Monitor(QObject* parent = nullptr);
    Monitor(Settings& settings, MonitorOptions options, QObject* parent = nullptr);
    ~Monitor() override;

    // Prompt, then open (hover, drag, pin), transfer, alert, music (playing and `notchMusic` on, read
    // now), else collapsed.
    NotchMode mode() const;
    // The open notch showing the whole clipboard history.
    bool isTall() const;

    // Called after every set of a property the mode depends on and on every now-playing timer tick.
    // Until it is installed those calls do nothing.
    void setOnModeChange(std::function<void()> hook);

    // The settings store every part of the model reads; views bound to a setting read it here too.
    Settings& settings() const { return m_settings; }

    const std::optional<BatteryReading>& battery() const { return m_battery; }
    RamReading ram() const { return m_ram; }
    double cpu() const { return m_cpu; }
    // Absent while no card reports its load.
    std::optional<double> gpu() const { return m_gpu; }
    std::optional<double> temperature() const { return m_temperature; }
    const std::optional<NowPlaying>& nowPlaying() const { return m_nowPlaying; }
    QString note() const { return m_note; }
    std::optional<QString> noteBeforeRefine() const { return m_noteBeforeRefine; }
    bool refining() const { return m_refining; }
    bool clipsExpanded() const { return m_clipsExpanded; }
    NotchTab tab() const { return m_tab; }
    // Newest first.
    const QList<ClipItem>& clips() const { return m_clips; }
    QStringList shelf() const { return m_shelf; }
    std::optional<QString> alertText() const { return m_alertText; }
    bool transferring() const { return m_transferring; }
    const std::optional<IncomingPrompt>& incoming() const { return m_incoming; }
    bool hovering() const { return m_hovering; }
    bool pinned() const { return m_pinned; }
    bool dragging() const { return m_dragging; }

    void setBattery(std::optional<BatteryReading> value);
    void setRam(RamReading value);
    void setCpu(double value);
    void setGpu(std::optional<double> value);
    void setTemperature(std::optional<double> value);
    // Tells the mode hook only when a reading appears or goes, or playing turns into paused or back.
    void setNowPlaying(std::optional<NowPlaying> value);
    void setNote(const QString& value);
    void setNoteBeforeRefine(std::optional<QString> value);
    void setRefining(bool value);
    void setClipsExpanded(bool value);
    // No mode hook: the views redraw through observation.
    void setTab(NotchTab value);
    void setClips(const QList<ClipItem>& value);
    // Also stores the paths in the `shelf` setting.
    void setShelf(const QStringList& value);
    // Appends a file's path to the shelf and stores the list; a path already there changes nothing and
    // writes nothing.
    void addToShelf(const QString& path);
    void setAlertText(std::optional<QString> value);
    void setTransferring(bool value);
    void setIncoming(std::optional<IncomingPrompt> value);
    // A hover that starts reads now playing and reloads the note; one that ends unpinned folds the
    // clipboard history back.
    void setHovering(bool value);
    void setPinned(bool value);
    void setDragging(bool value);

    // A save-elsewhere folder dialog is open; not observed.
    bool choosingFolder() const { return m_choosingFolder; }
    void setChoosingFolder(bool value) { m_choosingFolder = value; }

    // The focus timer shown by the Home and Pomodoro tabs; made with the model, observable itself.
    Pomodoro& pomodoro() const { return *m_pomodoro; }

    // How often the statistics timer fired.
    qint64 tick() const { return m_tick; }

    // Samples memory, battery, GPU, temperature and processor, in that order, then raises the battery
    // and temperature alerts. The machine's GPU reading is the last sample finished off the main thread;
    // the next one is started here.
    void refresh();
    // Sets the notice line; it is cleared after the notice duration unless another text replaced it.
    void show(const QString& text);
    // Records the newest finished read of the clipboard at the front of the history, once; copies made
    // before the model existed, private copies and empty ones are not recorded. Runs after each read.
    void pollClipboard();
    // Puts a history entry back on the clipboard; the next poll moves it to the front.
    void copy(const ClipItem& item);
    // Replaces the clipboard's content with plain text (a file's path).
    void copyText(const QString& text);

    // Offers the files to the phone and shows one notice for them all: the first problem, else "Ready…".
    void sendToPhone(const QStringList& paths);
    // Asks for a folder and accepts the batch of `prompt` into it, if it is still the question on screen.
    void acceptIncomingElsewhere(const IncomingPrompt& prompt);
    // The coordinator the model's phone actions go to.
    PhoneLink& phoneLink() const;

    // Asks the now-playing reader for a fresh reading and stores it through setNowPlaying. An answer
    // that arrives after a newer one was stored is dropped, so a slow artwork decode of an earlier
    // track never replaces the track playing now.
    void refreshNowPlaying();
    // Sends a transport command to the player and reads now playing again a moment later.
    void media(MediaRemote::Command command);
    NowPlayingReader& nowPlayingReader() const { return *m_nowPlayingReader; }
    // Where the note is saved.
    QString notesFile() const { return m_notesFile; }
    // A note save is waiting for the typing to pause.
    bool isNoteSavePending() const { return m_noteSaveTimer.isActive(); }
    // Puts the note on the clipboard as plain text, replacing what was there.
    void copyNote();
    // How the Notes tab's AI refine runs.
    const NoteRefiner::Options& noteRefinerOptions() const { return m_options.noteRefiner; }

    // The timers' work. Public so tests can run a tick without waiting for it.
    void onStatisticsTimer();
    void onClipboardTimer();
    void onNowPlayingTimer();
    // The now-playing reader saw a change: read it again if anyone is looking.
    void onNowPlayingChanged();

signals:
    void batteryChanged();
    void ramChanged();
    void cpuChanged();
    void gpuChanged();
    void temperatureChanged();
    void nowPlayingChanged();
    void noteChanged();
    void noteBeforeRefineChanged();
    void refiningChanged();
    void clipsExpandedChanged();
    void tabChanged();
    void clipsChanged();
    void shelfChanged();
    void alertTextChanged();
    void transferringChanged();
    void incomingChanged();
    void hoveringChanged();
    void pinnedChanged();
    void draggingChanged();

private:
    void modeMayHaveChanged();
    void storeNowPlaying(std::optional<NowPlaying> value);
    void trace(const char* step) const;
    bool isReadingNowPlaying() const;

    // Start-up steps still to be filled by the parts that own them; each only reports itself for now.
    void runSelfChecks();              // exercise protocol, inbox, outbox, board, relay, reader, handshake, clip cap
    void restoreShelf();               // read `shelf`, keep the paths that exist, store them through setShelf
    void loadNote();                   // read the notes file into `note` through setNote
    void hookFocusTimer();             // the focus timer's phase-end message goes to the notice line
    void installPhoneLinkCallbacks();  // latestText, receive, receivedFile, phoneFetched, notice, onActivity, ask
    void applyPhoneLinkSetting();      // start or stop the phone link as the `phoneLink` setting says
    void observeNowPlaying();          // connect the reader's change signal to onNowPlayingChanged
    void startTimers();

    // Model operations owned by later parts; each only reports itself for now.
    void reloadNote();         // read the notes file again unless the note is being typed or a save is pending
    void scheduleNoteSave();   // save the note half a second after the last change
    void saveNote();

    Settings& m_settings;
    MonitorOptions m_options;
    std::function<void()> m_onModeChange;
    // Made once the setting defaults are registered, so it starts from the registered focus length.
    std::unique_ptr<Pomodoro> m_pomodoro;
    std::shared_ptr<Pasteboard> m_pasteboard;
    // Made once the settings are registered, so a read never finds them missing.
    std::unique_ptr<ClipReader> m_clipReader;
    std::shared_ptr<NowPlayingReader> m_nowPlayingReader;
    // Null when the given readStatistics reads the GPU itself.
    std::shared_ptr<GpuLoadSampler> m_gpuLoad;
    // Each now-playing request is numbered; only answers to requests newer than the last stored one
    // (or than a value set directly) count.
    quint64 m_nowPlayingRequests = 0;
    quint64 m_nowPlayingStored = 0;

    std::optional<BatteryReading> m_battery;
    RamReading m_ram{0, 1};
    double m_cpu = 0;
    std::optional<double> m_gpu;
    std::optional<double> m_temperature;
    std::optional<NowPlaying> m_nowPlaying;
    QString m_note;
    std::optional<QString> m_noteBeforeRefine;
    bool m_refining = false;
    bool m_clipsExpanded = false;
    NotchTab m_tab = NotchTab::home;
    QList<ClipItem> m_clips;
    QStringList m_shelf;
    std::optional<QString> m_alertText;
    bool m_choosingFolder = false;
    bool m_transferring = false;
    std::optional<IncomingPrompt> m_incoming;
    bool m_hovering = false;
    bool m_pinned = false;
    bool m_dragging = false;

    AlertState m_alerts;
    std::optional<CpuTicks> m_lastTicks;
    QList<double> m_gpuSamples;
    // The clipboard's change count last looked at; reads start with the model, so what was copied before
    // launch is not recorded.
    qint64 m_lastPasteboardChange = 0;

    QTimer m_statisticsTimer;
    QTimer m_clipboardTimer;
    QTimer m_nowPlayingTimer;
    qint64 m_tick = 0;

    QString m_notesFile;
    // The pending debounced save; single shot, kept apart from the model's repeating timers.
    QTimer m_noteSaveTimer;
    // The text the pending save writes: the note when it was last set.
    QString m_noteToSave;
};

}  // namespace kovra
