/*
 * Runs the notch model without a window, from start-up and the choice of mode through the setters
 * to statistics, clipboard, notices and focus timer. The shared fixture puts the model's timers an
 * hour away, records the steps it traces and counts calls of its mode hook, so a test calls a tick
 * handler and sees what that call caused. A second fixture adds a fake pasteboard and a folder
 * that stands in for the system's statistics files. Models made in one test share one store, so a
 * setting written for one is still there for the next.
 */
#include "core/Settings.h"
#include "core/SettingsKey.h"
#include "model/Monitor.h"
#include "system/GpuLoad.h"
#include "system/GpuLoadSampler.h"

#include "FakePasteboard.h"
#include "QuietMonitor.h"
#include "WaitFor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMetaProperty>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <tuple>

namespace kovra {
namespace {

using namespace std::chrono_literals;

// Counts emissions of any signal connected to `hit()`.
class Counter : public QObject {
    Q_OBJECT
public:
    // Tests set it back to 0 between phases.
    int hits = 0;
public slots:
    // Must stay a slot, since the property test looks it up by the text "hit()". That lookup needs
    // Q_OBJECT, and a QObject class defined in a .cpp needs the .moc include at the end.
    void hit() { ++hits; }
};

NowPlaying track(const QString& title, bool playing, double elapsed = 10)
{
    NowPlaying reading;
    reading.title = title;
    reading.isPlaying = playing;
    // The rate agrees with the playing flag: 1 while playing, 0 while paused.
    reading.rate = playing ? 1 : 0;
    reading.duration = 200;
    reading.elapsed = elapsed;
    return reading;
}

// A code and no files make it a pairing question. The mode tests just need some prompt to be
// there.
IncomingPrompt pairingPrompt()
{
    return IncomingPrompt{QStringLiteral("session-1"), {}, QStringLiteral("123456")};
}

class MonitorTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Built from dir, so it has to be declared after it. Members are destroyed in reverse, which
    // keeps the folder in place until the store is gone.
    Settings store{dir.filePath("KovraMonitor.conf")};
    // Names of the steps the model has traced, oldest first, without those of start-up.
    QStringList steps;
    // Shared by all models of a test and not reset by makeMonitor, so a test sets it to 0 right
    // before the call it measures.
    int hookCalls = 0;

    // Timers far in the future: tests run the ticks themselves.
    std::unique_ptr<Monitor> makeMonitor(MonitorOptions options = {1h, 1h, 1h, {}})
    {
        // Replaces a trace given by the caller. A test that needs its own has to build the model
        // directly.
        options.trace = [this](const char* step) { steps << QString::fromLatin1(step); };
        // Keeps the notes in the temporary folder, so that loading and saving them does not touch
        // a real file.
        options.notesFile = dir.filePath("Notes.md");
        auto monitor = std::make_unique<Monitor>(store, std::move(options));
        // Installed after the constructor has run, so start-up adds nothing to hookCalls.
        monitor->setOnModeChange([this] { ++hookCalls; });
        // Drops the start-up steps. Without this each count would include them, for example one
        // refresh too many.
        steps.clear();
        return monitor;
    }

    qsizetype count(const char* step) const { return steps.count(QString::fromLatin1(step)); }
};

TEST(MonitorOptionsTest, DefaultsAreTheTimingsUsersGet)
{
    // Every other test sets its own; these are what the program runs with.
    const MonitorOptions options{};
    // Compared as one tuple, so a failure shows all three times together.
    EXPECT_EQ(std::tuple(options.noticeDuration, options.noteSaveDelay, options.mediaRefreshDelay),
              std::tuple(6000ms, 500ms, 300ms));
}

TEST_F(MonitorTest, StartUpRegistersDefaultsFirstThenRunsItsStepsInOrder)
{
    // The store has to begin without defaults, or finding them later would prove nothing.
    ASSERT_FALSE(store.contains(SettingsKey::notchMusic));
    QStringList seen;
    bool defaultsRegisteredBeforeSecondStep = false;
    MonitorOptions options{1h, 1h, 1h, [&](const char* step) {
                               // The name is appended after this check, so the size is 1 when the
                               // second step reports itself. The defaults must be in the store by
                               // then, because later steps read settings.
                               if (seen.size() == 1)
                                   defaultsRegisteredBeforeSecondStep = store.contains(SettingsKey::focusMinutes);
                               seen << QString::fromLatin1(step);
                           }};
    // Built directly, because makeMonitor would replace the trace, clear the steps and install a
    // hook.
    Monitor monitor(store, options);
    // Loading the note goes through its setter, which schedules the save that writes it back.
    EXPECT_EQ(seen, (QStringList{"registerDefaults", "runSelfChecks", "restoreShelf", "loadNote", "scheduleNoteSave",
                                 "hookFocusTimer", "installPhoneLinkCallbacks", "applyPhoneLinkSetting", "refresh",
                                 "refreshNowPlaying", "observeNowPlaying", "startTimers"}));
    EXPECT_TRUE(defaultsRegisteredBeforeSecondStep);
    EXPECT_EQ(store.intValue(SettingsKey::focusMinutes), 25);
    EXPECT_FALSE(store.boolValue(SettingsKey::phoneLink));

    EXPECT_EQ(monitor.mode(), NotchMode::collapsed);
    EXPECT_EQ(monitor.tab(), NotchTab::home);
    EXPECT_EQ(monitor.tick(), 0);
    EXPECT_TRUE(monitor.note().isEmpty());
    EXPECT_TRUE(monitor.shelf().isEmpty());
    EXPECT_FALSE(monitor.nowPlaying() || monitor.incoming() || monitor.alertText() || monitor.temperature());
    // Without a hook installed, setters that would call it just do their own work.
    monitor.setHovering(true);
    EXPECT_EQ(monitor.mode(), NotchMode::open);
}

TEST_F(MonitorTest, ModeFollowsTheFixedPriority)
{
    struct Case {
        const char* name;
        bool incoming, hovering, dragging, pinned, transferring, alert;
        // Three states: absent is no track at all, false is a paused track, true is a playing one.
        std::optional<bool> playing;  // absent: nothing playing
        bool notchMusic;
        NotchMode expected;
    };
    // The order is prompt, open, transfer, alert, music, collapsed. Rows also set conditions of
    // lower rank to show that they lose: the second sets everything and expects prompt, and the
    // transfer row has an alert and music below it.
    const Case cases[] = {
        {"nothing", false, false, false, false, false, false, {}, true, NotchMode::collapsed},
        {"a prompt outranks everything", true, true, true, true, true, true, true, true, NotchMode::prompt},
        {"hover opens even with an alert", false, true, false, false, false, true, {}, true, NotchMode::open},
        {"a drag opens", false, false, true, false, true, true, true, true, NotchMode::open},
        {"a pin opens", false, false, false, true, true, false, {}, true, NotchMode::open},
        {"transfer over alert", false, false, false, false, true, true, true, true, NotchMode::transfer},
        {"alert over music", false, false, false, false, false, true, true, true, NotchMode::alert},
        {"music while playing with notchMusic on", false, false, false, false, false, false, true, true,
         NotchMode::music},
        {"no music with notchMusic off", false, false, false, false, false, false, true, false,
         NotchMode::collapsed},
        {"no music while paused", false, false, false, false, false, false, false, true, NotchMode::collapsed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written for each case, as the store keeps the value of the case before while the model
        // is new.
        store.setValue(SettingsKey::notchMusic, c.notchMusic);
        auto monitor = makeMonitor();
        if (c.incoming)
            monitor->setIncoming(pairingPrompt());
        monitor->setHovering(c.hovering);
        monitor->setDragging(c.dragging);
        monitor->setPinned(c.pinned);
        monitor->setTransferring(c.transferring);
        if (c.alert)
            monitor->setAlertText(QStringLiteral("Battery low"));
        if (c.playing)
            monitor->setNowPlaying(track("Song", *c.playing));
        // Prints the mode by name when the check fails.
        EXPECT_EQ(monitor->mode(), c.expected) << notchModeName(monitor->mode());
    }
}

TEST_F(MonitorTest, NotchMusicIsReadAtEveryEvaluation)
{
    auto monitor = makeMonitor();
    monitor->setNowPlaying(track("Song", true));
    EXPECT_EQ(monitor->mode(), NotchMode::music);
    // No setter of the model is called here. The mode changes because it is worked out from the
    // store each time it is asked for, so a stored copy of the setting would break this.
    store.setValue(SettingsKey::notchMusic, false);
    EXPECT_EQ(monitor->mode(), NotchMode::collapsed);
    // Without the key the music shows again, so a missing value counts as on.
    store.remove(SettingsKey::notchMusic);
    EXPECT_EQ(monitor->mode(), NotchMode::music);
}

TEST_F(MonitorTest, TallOnlyWhenOpenOnTheExpandedClipboard)
{
    struct Case {
        const char* name;
        bool open;
        NotchTab tab;
        bool expanded;
        bool expected;
    };
    // The first row meets all three conditions, and each later row takes away one.
    const Case cases[] = {
        {"open clipboard expanded", true, NotchTab::clipboard, true, true},
        {"not open", false, NotchTab::clipboard, true, false},
        {"another tab", true, NotchTab::notes, true, false},
        {"not expanded", true, NotchTab::clipboard, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto monitor = makeMonitor();
        monitor->setClipsExpanded(c.expanded);
        monitor->setTab(c.tab);
        // A pin is enough to open the notch, and unlike a hover it traces no reads.
        monitor->setPinned(c.open);
        EXPECT_EQ(monitor->isTall(), c.expected);
    }
}

TEST_F(MonitorTest, EveryObservedPropertyNotifiesOnEverySetAlsoWhenEqual)
{
    auto monitor = makeMonitor();
    const QMetaObject* meta = monitor->metaObject();
    QSet<QString> observed;
    // Starting at the offset leaves out what QObject itself declares, such as objectName.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        SCOPED_TRACE(property.name());
        // Every property needs a notify signal, or there would be nothing to connect to below.
        ASSERT_TRUE(property.hasNotifySignal());
        observed << QString::fromLatin1(property.name());
        Counter counter;
        // The signal is known only at run time, so both ends are given as meta methods instead of
        // member pointers.
        QObject::connect(monitor.get(), property.notifySignal(), &counter,
                         counter.metaObject()->method(counter.metaObject()->indexOfSlot("hit()")));
        // Writing back the value just read means that neither write changes anything. A setter
        // that returns early on an equal value would give 0 hits instead of 2.
        const QVariant value = property.read(monitor.get());
        ASSERT_TRUE(property.write(monitor.get(), value));
        ASSERT_TRUE(property.write(monitor.get(), value));
        EXPECT_EQ(counter.hits, 2);
    }
    // The full set of names, so a property that is added or removed has to be changed here as
    // well. The tick count and the choosing state are not among them.
    EXPECT_EQ(observed, (QSet<QString>{"battery", "ram", "cpu", "gpu", "temperature", "nowPlaying", "note",
                                       "noteBeforeRefine", "refining", "clips", "clipsExpanded", "tab", "shelf", "alertText", "transferring",
                                       "incoming", "hovering", "pinned", "dragging"}));
}

TEST_F(MonitorTest, SettersCallTheModeHookExactlyWhereTheModeCanChange)
{
    struct Case {
        // The calls are counted from a new model, with its start-up left out.
        const char* name;
        std::function<void(Monitor&)> set;
        int expectedCalls;
    };
    // The hook follows the set, not a real change of mode: dragging set to false on a new model
    // still gives one call, and a repeated pin gives two. Readings, note, shelf and folder choice
    // play no part in the mode and give none.
    const Case cases[] = {
        {"pinned", [](Monitor& m) { m.setPinned(true); }, 1},
        {"pinned again while pinned", [](Monitor& m) { m.setPinned(true); m.setPinned(true); }, 2},
        {"dragging", [](Monitor& m) { m.setDragging(false); }, 1},
        {"transferring", [](Monitor& m) { m.setTransferring(true); }, 1},
        {"clipsExpanded", [](Monitor& m) { m.setClipsExpanded(false); }, 1},
        {"alertText", [](Monitor& m) { m.setAlertText(std::nullopt); }, 1},
        {"incoming", [](Monitor& m) { m.setIncoming(pairingPrompt()); }, 1},
        {"hovering", [](Monitor& m) { m.setHovering(true); }, 1},
        {"hovering false while already false", [](Monitor& m) { m.setHovering(false); }, 1},
        {"tab, even to the tall clipboard", [](Monitor& m) {
             // The two calls come from the pin and the expansion. The tab adds none, although the
             // notch becomes tall with it.
             m.setPinned(true);
             m.setClipsExpanded(true);
             m.setTab(NotchTab::clipboard);
         }, 2},
        {"cpu", [](Monitor& m) { m.setCpu(0.5); }, 0},
        {"gpu", [](Monitor& m) { m.setGpu(0.5); }, 0},
        {"temperature", [](Monitor& m) { m.setTemperature(60.0); }, 0},
        {"note", [](Monitor& m) { m.setNote(QStringLiteral("todo")); }, 0},
        {"noteBeforeRefine", [](Monitor& m) { m.setNoteBeforeRefine(QStringLiteral("old")); }, 0},
        {"refining", [](Monitor& m) { m.setRefining(true); }, 0},
        {"shelf", [](Monitor& m) { m.setShelf({QStringLiteral("/tmp")}); }, 0},
        {"choosingFolder", [](Monitor& m) { m.setChoosingFolder(true); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto monitor = makeMonitor();
        // Clears what the case before left in the shared counter.
        hookCalls = 0;
        c.set(*monitor);
        EXPECT_EQ(hookCalls, c.expectedCalls);
    }
}

TEST_F(MonitorTest, NowPlayingCallsTheHookOnlyWhenPresenceOrPlayingChanges)
{
    // The model is first brought to the state before, then the step to the state after is
    // measured.
    struct Case {
        const char* name;
        std::optional<NowPlaying> before;
        std::optional<NowPlaying> after;
        int expectedCalls;
    };
    // What counts is whether there is a track and whether it plays. Moving from position 10 to 12
    // or to another title changes neither, so the hook stays quiet.
    const Case cases[] = {
        {"nothing to nothing", std::nullopt, std::nullopt, 0},
        {"a track appears", std::nullopt, track("A", true), 1},
        {"a paused track appears", std::nullopt, track("A", false), 1},
        {"the position moves on", track("A", true, 10), track("A", true, 12), 0},
        {"a new title", track("A", true), track("B", true), 0},
        {"pause", track("A", true), track("A", false), 1},
        {"resume", track("A", false), track("A", true), 1},
        {"paused and still paused", track("A", false), track("B", false), 0},
        {"stop", track("A", true), std::nullopt, 1},
        {"a paused track goes", track("A", false), std::nullopt, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto monitor = makeMonitor();
        // Set before the counter is reset and the signal connected, so this first step is not
        // measured.
        monitor->setNowPlaying(c.before);
        hookCalls = 0;
        Counter notified;
        QObject::connect(monitor.get(), &Monitor::nowPlayingChanged, &notified, &Counter::hit);
        monitor->setNowPlaying(c.after);
        EXPECT_EQ(hookCalls, c.expectedCalls);
        // The change signal comes with every set, even from nothing to nothing, so views can
        // follow position and title where the hook is not called.
        EXPECT_EQ(notified.hits, 1);
        EXPECT_EQ(monitor->nowPlaying().has_value(), c.after.has_value());
        // The titles can be compared only if there is a track to read.
        if (c.after) {
            EXPECT_EQ(monitor->nowPlaying()->title, c.after->title);
        }
    }
}

TEST_F(MonitorTest, OnlyAHoverThatStartsReadsNowPlayingAndReloadsTheNote)
{
    auto monitor = makeMonitor();
    monitor->setHovering(true);
    // The exact list also fixes the order: the track is read first, then the note is reloaded.
    EXPECT_EQ(steps, (QStringList{"refreshNowPlaying", "reloadNote"}));
    // Already hovering, so this is not a start and adds no steps.
    monitor->setHovering(true);
    EXPECT_EQ(steps.size(), 2);
    monitor->setHovering(false);
    monitor->setHovering(false);
    EXPECT_EQ(steps.size(), 2);
    // The hover ended in between, so this one is a new start and both steps run a second time.
    monitor->setHovering(true);
    EXPECT_EQ(count("refreshNowPlaying"), 2);
    EXPECT_EQ(count("reloadNote"), 2);
}

TEST_F(MonitorTest, AHoverThatEndsUnpinnedFoldsTheClipboardBack)
{
    struct Case {
        const char* name;
        bool pinned;
        bool expanded;
        bool expandedAfter;
        int expectedCalls;
    };
    // In the first row one hook call comes from the hover setter and one from folding the
    // clipboard, whose setter calls the hook as well. The other two rows fold nothing and keep the
    // single call.
    const Case cases[] = {
        {"unpinned and expanded: folded, hook twice", false, true, false, 2},
        {"pinned: left as it was", true, true, true, 1},
        {"not expanded: nothing to fold", false, false, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto monitor = makeMonitor();
        // The hover has to be on first, or setting it to false below would end nothing.
        monitor->setHovering(true);
        monitor->setPinned(c.pinned);
        monitor->setClipsExpanded(c.expanded);
        hookCalls = 0;
        Counter folded;
        // Connected after the expansion was set, so it counts just the folding.
        QObject::connect(monitor.get(), &Monitor::clipsExpandedChanged, &folded, &Counter::hit);
        monitor->setHovering(false);
        EXPECT_EQ(monitor->clipsExpanded(), c.expandedAfter);
        EXPECT_EQ(hookCalls, c.expectedCalls);
        EXPECT_EQ(folded.hits, c.expanded != c.expandedAfter ? 1 : 0);
    }
}

TEST_F(MonitorTest, NoteSetterSchedulesASaveOnEverySet)
{
    auto monitor = makeMonitor();
    monitor->setNote(QStringLiteral("a"));
    // The same text once more still schedules a save, as the setter does not compare.
    monitor->setNote(QStringLiteral("a"));
    EXPECT_EQ(count("scheduleNoteSave"), 2);
    EXPECT_EQ(monitor->note(), "a");
}

TEST_F(MonitorTest, ShelfSetterStoresThePaths)
{
    auto monitor = makeMonitor();
    // Several entries, one and none. The short lists matter because of how the file stores them:
    // one entry has to come back as a list, and an empty list must not come back as a list with
    // one empty path.
    const QStringList cases[] = {{"/home/u/a.pdf", "/home/u/b c.txt"}, {"/only/one"}, {}};
    for (const QStringList& paths : cases) {
        SCOPED_TRACE(paths.join(',').toStdString());
        monitor->setShelf(paths);
        EXPECT_EQ(monitor->shelf(), paths);
        EXPECT_EQ(store.stringList(SettingsKey::shelf), paths);
        store.save();  // as at quit, or once the changes rest
        // A second store on the same file shows what was really written, not what the first one
        // holds in memory.
        Settings reopened(store.filePath());
        EXPECT_EQ(reopened.stringList(SettingsKey::shelf), paths);
    }
}

TEST_F(MonitorTest, ShelfRestoreKeepsOnlyPathsThatStillExistAndStoresThemAtOnce)
{
    QTemporaryDir files;
    const QString kept = files.filePath("report.pdf");
    const QString folder = files.filePath("Photos");
    const QString gone = files.filePath("deleted while closed.txt");
    // Opening for writing is enough to create an empty file. The temporary object closes it at
    // once.
    QFile(kept).open(QIODevice::WriteOnly);
    QDir().mkpath(folder);
    // Another file's path that is not absolute would mean whatever folder the program starts in.
    store.setValue(SettingsKey::shelf, QStringList{gone, kept, QStringLiteral("report.pdf"), folder});

    // Of the four entries two are dropped, the missing file and the relative path. The file and
    // the folder stay in their stored order, so folders are allowed on the shelf.
    auto monitor = makeMonitor();
    EXPECT_EQ(monitor->shelf(), (QStringList{kept, folder}));
    EXPECT_EQ(store.stringList(SettingsKey::shelf), (QStringList{kept, folder}));
    store.save();
    // Restoring wrote the shorter list back, so it is also what a save puts in the file.
    EXPECT_EQ(Settings(store.filePath()).stringList(SettingsKey::shelf), (QStringList{kept, folder}));

    // Deleted while running: still listed until the next start.
    QFile::remove(kept);
    EXPECT_EQ(monitor->shelf(), (QStringList{kept, folder}));
    // A new model on the same store checks the paths again and drops the file removed above.
    EXPECT_EQ(makeMonitor()->shelf(), QStringList{folder});
}

TEST_F(MonitorTest, ShelfRestoreOfNothingOrOneEntry)
{
    // The key has never been written here, which counts as an empty shelf.
    EXPECT_TRUE(makeMonitor()->shelf().isEmpty());
    QTemporaryDir files;
    // The settings file keeps a one-entry list as a plain string.
    store.setValue(SettingsKey::shelf, files.path());
    EXPECT_EQ(makeMonitor()->shelf(), QStringList{files.path()});
}

TEST_F(MonitorTest, AddToShelfAppendsOnceAndWritesOnlyWhenItAdds)
{
    auto monitor = makeMonitor();
    int shelfWrites = 0;
    // The comparison adds 1 for the shelf key and 0 for others, so unrelated settings do not
    // count.
    QObject::connect(&store, &Settings::changed, [&](const QString& key) { shelfWrites += key == SettingsKey::shelf; });
    Counter changes;
    QObject::connect(monitor.get(), &Monitor::shelfChanged, &changes, &Counter::hit);

    monitor->addToShelf(QStringLiteral("/home/u/b.txt"));
    monitor->addToShelf(QStringLiteral("/home/u/a.txt"));
    // Entries stay in the order they were added; they are not sorted.
    EXPECT_EQ(monitor->shelf(), (QStringList{"/home/u/b.txt", "/home/u/a.txt"}));
    EXPECT_EQ(shelfWrites, 2);
    EXPECT_EQ(changes.hits, 2);

    // Already there (also spelled with a redundant part): neither reordered nor written.
    monitor->addToShelf(QStringLiteral("/home/u/b.txt"));
    monitor->addToShelf(QStringLiteral("/home/u/./b.txt"));
    // A relative path and an empty one are refused without a notice, a signal or a write.
    monitor->addToShelf(QStringLiteral("relative.txt"));
    monitor->addToShelf(QString());
    EXPECT_EQ(monitor->shelf(), (QStringList{"/home/u/b.txt", "/home/u/a.txt"}));
    EXPECT_EQ(shelfWrites, 2);
    EXPECT_EQ(changes.hits, 2);
    EXPECT_EQ(store.stringList(SettingsKey::shelf), (QStringList{"/home/u/b.txt", "/home/u/a.txt"}));
}

TEST_F(MonitorTest, StatisticsTickSamplesEverySecondWhenOpenElseEveryFifth)
{
    auto monitor = makeMonitor();
    // Ten ticks while collapsed give two samples, but the tick count still goes up on each.
    for (int i = 0; i < 10; ++i)
        monitor->onStatisticsTimer();
    EXPECT_EQ(monitor->tick(), 10);
    EXPECT_EQ(count("refresh"), 2);

    steps.clear();
    // Opening by a pin takes no sample itself, so the next three ticks account for all three. The
    // count goes on from 10 to 13.
    monitor->setPinned(true);
    for (int i = 0; i < 3; ++i)
        monitor->onStatisticsTimer();
    EXPECT_EQ(count("refresh"), 3);
    EXPECT_EQ(monitor->tick(), 13);
}

TEST_F(MonitorTest, NowPlayingTickReadsOnlyWhenSomeoneLooksButAlwaysCallsTheHook)
{
    struct Case {
        const char* name;
        bool open;
        bool notchMusic;
        bool reads;
    };
    // One of the two reasons is enough to read, open or music in the notch; the last row has
    // neither.
    const Case cases[] = {
        {"open", true, false, true},
        {"music in the notch", false, true, true},
        {"both", true, true, true},
        {"neither", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store.setValue(SettingsKey::notchMusic, c.notchMusic);
        auto monitor = makeMonitor();
        monitor->setNowPlaying(track("Song", true));
        // A drag opens the notch without the extra read that starts with a hover.
        monitor->setDragging(c.open);
        // Cleared after the set-up, so the counts below belong to the handler alone.
        steps.clear();
        hookCalls = 0;
        monitor->onNowPlayingTimer();
        EXPECT_EQ(count("refreshNowPlaying"), c.reads ? 1 : 0);
        // The timer calls the hook even when it did not read.
        EXPECT_EQ(hookCalls, 1);

        steps.clear();
        hookCalls = 0;
        // The change notification has the same condition for reading, but does not call the hook
        // by itself.
        monitor->onNowPlayingChanged();
        EXPECT_EQ(count("refreshNowPlaying"), c.reads ? 1 : 0);
        EXPECT_EQ(hookCalls, 0);
    }
}

TEST_F(MonitorTest, ClipboardTickPolls)
{
    auto monitor = makeMonitor();
    monitor->onClipboardTimer();
    monitor->onClipboardTimer();
    // The whole list is compared, so a tick that traced anything besides the poll would fail.
    EXPECT_EQ(steps, (QStringList{"pollClipboard", "pollClipboard"}));
}

TEST_F(MonitorTest, ThreeRepeatingTimersAtOneSecondHalfASecondAndTwoSeconds)
{
    // Built with the default options, because makeMonitor would put the timers an hour away.
    Monitor monitor(store, MonitorOptions{});
    QList<int> intervals;
    // Finds each timer the model owns, in the order they were created, which the list below relies
    // on. A single-shot timer owned by the model would also turn up here and fail the check.
    for (const QTimer* timer : monitor.findChildren<QTimer*>()) {
        EXPECT_TRUE(timer->isActive());
        EXPECT_FALSE(timer->isSingleShot());
        intervals << timer->interval();
    }
    EXPECT_EQ(intervals, (QList<int>{1000, 500, 2000}));
}

TEST_F(MonitorTest, TimersDriveTheTicks)
{
    auto monitor = makeMonitor({20ms, 10ms, 30ms, {}});
    // The wait asks for five ticks, as a collapsed model samples on every fifth. That makes sure
    // of the refresh checked next.
    ASSERT_TRUE(test::waitFor([&] { return monitor->tick() >= 5 && count("pollClipboard") >= 2 && hookCalls >= 1; }));
    EXPECT_GE(count("refresh"), 1);
}

// The /proc and /sys files the statistics read, in a temporary folder standing for "/".
class FakeSystem {
public:
    // Memory and processor files are there from the start. Battery, graphics card and temperature
    // are missing until a test writes them, which stands for a machine without them.
    FakeSystem()
    {
        meminfo(16'000'000, 4'000'000);
        ticks(100, 900);
    }

    QString root() const { return m_dir.path(); }

    void write(const QString& path, const QByteArray& content)
    {
        const QString full = m_dir.filePath(path);
        // Folders are made as needed, so a test can add a device at any time.
        QDir().mkpath(QFileInfo(full).path());
        QFile file(full);
        // Truncating matters when a shorter value replaces a longer one, since the rest of the old
        // one would stay behind it.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content + '\n');
    }
    // MemFree is set to 1 kB on purpose of contrast: used memory is total minus available, here
    // 16,000,000 - 4,000,000 = 12,000,000 kB, and a reader that took the free value would be far
    // off.
    void meminfo(qint64 totalKB, qint64 availableKB)
    {
        write("proc/meminfo", QStringLiteral("MemTotal: %1 kB\nMemFree: 1 kB\nMemAvailable: %2 kB")
                                  .arg(totalKB)
                                  .arg(availableKB)
                                  .toLatin1());
    }
    // user nice system idle: busy ticks go to user.
    void ticks(qint64 busy, qint64 idle) { write("proc/stat", QStringLiteral("cpu %1 0 0 %2").arg(busy).arg(idle).toLatin1()); }
    // The charger is a device of its own beside the battery, so the plugged state comes from its
    // online file.
    void battery(int percent, bool plugged)
    {
        write("sys/class/power_supply/BAT0/type", "Battery");
        write("sys/class/power_supply/BAT0/capacity", QByteArray::number(percent));
        write("sys/class/power_supply/AC/type", "Mains");
        write("sys/class/power_supply/AC/online", plugged ? "1" : "0");
    }
    void gpu(int percent) { write("sys/class/drm/card0/device/gpu_busy_percent", QByteArray::number(percent)); }
    void temperature(double celsius)
    {
        write("sys/class/hwmon/hwmon0/name", "coretemp");
        // The file holds thousandths of a degree: 61.5 is written as 61500.
        write("sys/class/hwmon/hwmon0/temp1_input", QByteArray::number(qint64(celsius * 1000)));
    }

    // A reader for the model, GPU included; sensors are listed at each sample, as the tree may gain one
    // between.
    std::function<StatisticsReadings()> reader() const
    {
        // One load object is shared by all copies of the returned function, because it remembers
        // earlier samples. A new one for each call would lose them.
        auto load = std::make_shared<GpuLoad>(GpuLoadOptions{root()});
        return [root = root(), load] {
            StatisticsReadings readings = readStatistics(TemperatureSensors(root), root);
            readings.gpu = load->sample(std::chrono::steady_clock::now());
            return readings;
        };
    }

private:
    QTemporaryDir m_dir;
};

// Adds the fake files and pasteboard to the base, so samples and polls return what a test has put
// there.
class MonitorWiringTest : public MonitorTest {
protected:
    FakeSystem system;
    // Shared with the model, so a test can copy and read back on the same object.
    std::shared_ptr<test::FakePasteboard> pasteboard = std::make_shared<test::FakePasteboard>();
    QStringList alerts;  // every text the notice line was set to, in order

    std::unique_ptr<Monitor> makeWiredMonitor(std::chrono::milliseconds noticeDuration = 1h)
    {
        MonitorOptions options{1h, 1h, 1h, {}};
        options.pasteboard = pasteboard;
        options.readStatistics = system.reader();
        options.noticeDuration = noticeDuration;
        auto monitor = makeMonitor(std::move(options));
        // The first sample is taken in the constructor, before the signal below can be connected.
        // An alert it raised has to be picked up by hand.
        if (monitor->alertText())  // raised by the start-up sample
            alerts << *monitor->alertText();
        // Clearing the line also sends the signal, but is not recorded. The model is the context
        // object, so the connection ends with it.
        QObject::connect(monitor.get(), &Monitor::alertTextChanged, monitor.get(), [this, m = monitor.get()] {
            if (m->alertText())
                alerts << *m->alertText();
        });
        return monitor;
    }

    QStringList clipTexts(const Monitor& monitor) const
    {
        QStringList texts;
        // An entry without text is shown by its id.
        for (const ClipItem& item : monitor.clips())
            texts << item.text.value_or(item.id);
        return texts;
    }
};

TEST_F(MonitorWiringTest, StartsWithNothingMeasuredThenTakesTheFirstSampleAtStartUp)
{
    MonitorOptions options{1h, 1h, 1h, {}};
    options.pasteboard = pasteboard;
    bool sampled = false;
    // Wraps the normal reader to note that it was called at all.
    options.readStatistics = [&, read = system.reader()] {
        sampled = true;
        return read();
    };
    Monitor monitor(store, options);
    // True as soon as the constructor returns, so the first sample does not wait for a timer.
    EXPECT_TRUE(sampled);
    // The file counts in kB and the model in bytes: 12,000,000 kB used of 16,000,000 kB, each
    // times 1024.
    EXPECT_EQ(monitor.ram(), (RamReading{12'000'000.0 * 1024, 16'000'000.0 * 1024}));
    EXPECT_FALSE(monitor.battery());
    EXPECT_EQ(monitor.cpu(), 0);  // one tick sample measures nothing yet
    EXPECT_FALSE(monitor.gpu());  // no card reports its load here
    EXPECT_FALSE(monitor.temperature());
    EXPECT_TRUE(monitor.clips().isEmpty());
}

TEST_F(MonitorWiringTest, RefreshStoresEverySampleAndMeasuresTheProcessorBetweenTwo)
{
    system.battery(55, false);
    system.gpu(90);
    system.temperature(61.5);
    auto monitor = makeWiredMonitor();
    EXPECT_EQ(monitor->battery(), (BatteryReading{55, false}));
    EXPECT_DOUBLE_EQ(monitor->gpu().value_or(-1), 0.9);
    EXPECT_EQ(monitor->temperature(), 61.5);
    EXPECT_EQ(monitor->cpu(), 0);

    // Thirty busy and seventy idle ticks since the last sample, so 30 of 100 give 0.3.
    system.ticks(100 + 30, 900 + 70);
    system.gpu(0);
    system.meminfo(16'000'000, 8'000'000);
    // Unreadable content counts as no reading: the temperature becomes empty instead of keeping
    // 61.5, and the battery goes the same way below.
    system.write("sys/class/hwmon/hwmon0/temp1_input", "garbage");
    system.write("sys/class/power_supply/BAT0/capacity", "");
    Counter notified;
    // Five signals into one counter, so one refresh should give five hits, one for each reading.
    for (const auto signal : {&Monitor::ramChanged, &Monitor::batteryChanged, &Monitor::gpuChanged,
                              &Monitor::temperatureChanged, &Monitor::cpuChanged})
        QObject::connect(monitor.get(), signal, &notified, &Counter::hit);
    monitor->refresh();
    EXPECT_EQ(notified.hits, 5);
    EXPECT_DOUBLE_EQ(monitor->cpu(), 0.3);
    // The load is evened out over samples: 0.9 before and 0 now give 0.45.
    EXPECT_DOUBLE_EQ(monitor->gpu().value_or(-1), 0.45);
    EXPECT_EQ(monitor->ram().used, 8'000'000.0 * 1024);
    EXPECT_FALSE(monitor->battery());
    EXPECT_FALSE(monitor->temperature());

    // Nothing moved: every field is still set, so the gauges redraw; the processor share stays.
    notified.hits = 0;
    // No ticks have passed since the last sample, so there is no share to work out. The earlier
    // 0.3 is kept instead of dividing by zero.
    monitor->refresh();
    EXPECT_EQ(notified.hits, 5);
    EXPECT_DOUBLE_EQ(monitor->cpu(), 0.3);
}

TEST_F(MonitorWiringTest, MachineGpuIsSampledOffTheMainThreadAndShownAtTheNextRefresh)
{
    system.gpu(80);
    MonitorOptions options{1h, 1h, 1h, {}};
    options.pasteboard = pasteboard;
    // The options are copied into the model, but the sampler is shared, so the signal connected
    // below belongs to the one the model uses.
    options.gpuLoad = std::make_shared<GpuLoadSampler>(GpuLoadOptions{system.root()});
    int sampled = 0;
    QObject::connect(options.gpuLoad.get(), &GpuLoadSampler::sampled, [&] { ++sampled; });
    auto monitor = makeMonitor(options);
    // The start-up sample has no GPU reading yet; it started the first one.
    EXPECT_FALSE(monitor->gpu());
    // The reading is finished, but the model takes it over only at its next refresh.
    ASSERT_TRUE(test::waitFor([&] { return sampled == 1; }));
    monitor->refresh();
    // The card reports 80 percent, stored as a share of 1.
    EXPECT_DOUBLE_EQ(monitor->gpu().value_or(-1), 0.8);
    EXPECT_GT(monitor->ram().total, 0);  // the rest is read from the machine at once
}

TEST_F(MonitorWiringTest, BatteryAlertIsShownOnceAndReArmsWhenTheConditionEnds)
{
    struct Step {
        int percent;
        bool plugged;
        QStringList newAlerts;
    };
    // An alert comes when its condition begins, not while it lasts: 86 after 85 is silent.
    // Unplugging ends the condition, so 85 on the charger alerts again. Going straight to 20
    // unplugged is another kind and alerts at once, and 19 belongs to the same kind.
    const Step steps[] = {
        {85, true, {"Battery at 85%. Unplug to protect battery health."}},
        {86, true, {}},
        {86, false, {}},
        {85, true, {"Battery at 85%. Unplug to protect battery health."}},
        {20, false, {"Battery low: 20%. Plug in the charger."}},
        {19, false, {}},
    };
    system.battery(steps[0].percent, steps[0].plugged);
    auto monitor = makeWiredMonitor();  // start-up takes the first sample
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        // Start-up has already sampled the first step; a refresh here would sample it twice.
        if (i > 0) {
            system.battery(steps[i].percent, steps[i].plugged);
            monitor->refresh();
        }
        EXPECT_EQ(alerts, steps[i].newAlerts);
        // Each step is compared with just the alerts it caused itself.
        alerts.clear();
    }
    EXPECT_EQ(monitor->alertText(), "Battery low: 20%. Plug in the charger.");

    // Turned off while low and on again while still low: the last kind was kept, so nothing new.
    store.setValue(SettingsKey::batteryAlerts, false);
    monitor->refresh();
    store.setValue(SettingsKey::batteryAlerts, true);
    monitor->refresh();
    EXPECT_TRUE(alerts.isEmpty());
}

TEST_F(MonitorWiringTest, TemperatureAlertFiresOncePerUpwardCrossing)
{
    // 90.4 crosses 90 and alerts, 95.0 is still above and does not, 88.0 falls below and arms it
    // again, 91.2 crosses once more. The notices drop the fraction: 90 and 91.
    const double readings[] = {89.6, 90.4, 95.0, 88.0, 91.2};
    system.temperature(readings[0]);
    auto monitor = makeWiredMonitor();
    for (double celsius : readings) {
        system.temperature(celsius);
        monitor->refresh();
    }
    EXPECT_EQ(alerts, (QStringList{"Running hot: 90°C", "Running hot: 91°C"}));
    // The fixture gives notices an hour, so the last one is still up.
    EXPECT_EQ(monitor->mode(), NotchMode::alert);

    // With both due, the battery's comes first and the temperature's ends up on the line.
    alerts.clear();
    system.battery(10, false);
    // 80 lets the temperature alert arm again after 91.2. The 99.9 that follows crosses the limit
    // and is shown as 99, cut and not rounded up.
    system.temperature(80);
    monitor->refresh();
    system.temperature(99.9);
    monitor->refresh();
    EXPECT_EQ(alerts, (QStringList{"Battery low: 10%. Plug in the charger.", "Running hot: 99°C"}));
}

TEST_F(MonitorWiringTest, ANoticeIsClearedAfterItsTimeOnlyIfStillShown)
{
    using namespace std::chrono;
    constexpr milliseconds duration = 400ms;
    auto monitor = makeWiredMonitor(duration);
    // Waits until the clock has reached a time, not for a fixed span, so delays before the call do
    // not add up. The limit of 5 s more is for slow machines.
    const auto waitUntil = [](const QElapsedTimer& clock, milliseconds at) {
        return test::waitFor([&] { return clock.elapsed() >= at.count(); }, at + 5s);
    };

    // Alone, a notice goes after its time and the mode follows.
    monitor->show(QStringLiteral("Saved a.pdf"));
    EXPECT_EQ(monitor->mode(), NotchMode::alert);
    hookCalls = 0;
    ASSERT_TRUE(test::waitFor([&] { return !monitor->alertText(); }));
    EXPECT_EQ(monitor->mode(), NotchMode::collapsed);
    // The clearing goes through the setter, which calls the hook once.
    EXPECT_EQ(hookCalls, 1);

    // A different text at half time outlives the first one's check.
    QElapsedTimer clock;
    clock.start();
    monitor->show(QStringLiteral("first"));
    ASSERT_TRUE(waitUntil(clock, duration / 2));
    // The real time is taken, because the wait may end later than the 200 ms it asked for.
    const qint64 secondShown = clock.elapsed();
    monitor->show(QStringLiteral("second"));
    // 500 ms lies after the first text's check at 400 and before the second's at about 600.
    ASSERT_TRUE(waitUntil(clock, duration + 100ms));
    // Only meaningful while the second's own clear is not due yet (a heavily loaded machine may be late).
    if (clock.elapsed() < secondShown + duration.count()) {
        EXPECT_EQ(monitor->alertText(), "second");
    }
    ASSERT_TRUE(test::waitFor([&] { return !monitor->alertText(); }));
    // The second text had its full time, counted from when it was shown.
    EXPECT_GE(clock.elapsed(), secondShown + duration.count());

    // The same text again does not extend its time: the first call's check clears it.
    clock.restart();
    monitor->show(QStringLiteral("same"));
    ASSERT_TRUE(waitUntil(clock, duration / 2));
    const qint64 againShown = clock.elapsed();
    monitor->show(QStringLiteral("same"));
    ASSERT_TRUE(test::waitFor([&] { return !monitor->alertText(); }));
    // A renewed notice would last until about 600 ms. The check of the first call clears it at
    // about 400, as it finds the same text.
    EXPECT_LT(clock.elapsed(), againShown + duration.count());
}

TEST_F(MonitorTest, FocusTimerStartsFromTheRegisteredLengthOnAFirstLaunch)
{
    auto first = makeMonitor();
    // The length comes from the store, so the defaults have to be registered before the timer is
    // set up.
    EXPECT_EQ(first->pomodoro().timeText(), "25:00");
    EXPECT_EQ(first->pomodoro().phase(), PomodoroPhase::focus);
    EXPECT_FALSE(first->pomodoro().isRunning());

    store.setValue(SettingsKey::focusMinutes, 40);
    // The new length is read when a model starts, so it needs a second one.
    auto second = makeMonitor();
    EXPECT_EQ(second->pomodoro().timeText(), "40:00");
    // Nothing of the first timer carries over.
    first->pomodoro().skip();
    EXPECT_EQ(second->pomodoro().completedFocus(), 0);
}

TEST_F(MonitorWiringTest, AFinishedFocusPhaseShowsItsMessageOnTheNotch)
{
    // The timer reads this variable through a reference, so the test moves time by changing it. It
    // is declared before the model and so outlives it.
    Pomodoro::Clock::time_point now = Pomodoro::Clock::now();
    MonitorOptions options = test::quietMonitorOptions(nullptr, pasteboard);
    options.pomodoroClock = [&now] { return now; };
    auto monitor = makeMonitor(std::move(options));
    Pomodoro& timer = monitor->pomodoro();
    timer.start();
    // Exactly the default focus length, which is enough to end the phase at the next tick.
    now += std::chrono::minutes(25);
    hookCalls = 0;
    timer.tick();
    EXPECT_EQ(monitor->alertText(), "Focus done. Take a short break.");
    EXPECT_EQ(monitor->mode(), NotchMode::alert);
    // One call, from setting the notice; the mode is then alert.
    EXPECT_EQ(hookCalls, 1);
    // A skip says nothing.
    monitor->setAlertText(std::nullopt);
    timer.skip();
    EXPECT_FALSE(monitor->alertText());
}

TEST_F(MonitorWiringTest, ClipboardRecordsOnlyNewPublicCopies)
{
    pasteboard->copyText(QStringLiteral("copied before launch"));
    auto monitor = makeWiredMonitor();
    Counter changed;
    QObject::connect(monitor.get(), &Monitor::clipsChanged, &changed, &Counter::hit);

    monitor->onClipboardTimer();
    // What was on the pasteboard at launch is not new, so the first poll records nothing.
    EXPECT_TRUE(monitor->clips().isEmpty());
    EXPECT_EQ(count("pollClipboard"), 1);

    pasteboard->copyText(QStringLiteral("first"));
    monitor->onClipboardTimer();
    pasteboard->copyText(QStringLiteral("second\n"));
    monitor->onClipboardTimer();
    // Newest first, and the line break at the end of the text is kept as it was copied.
    EXPECT_EQ(clipTexts(*monitor), (QStringList{"second\n", "first"}));

    struct Case {
        const char* name;
        QList<QPair<QString, QByteArray>> content;
    };
    // The first three have readable text beside a marker type. The marker being there is enough,
    // even with no data in it. The last has no marker, but nothing to show either.
    const Case skipped[] = {
        {"concealed", {{PasteboardType::plainText, "hunter2"}, {PasteboardType::concealed, {}}}},
        {"transient", {{PasteboardType::plainText, "otp 123"}, {PasteboardType::transient, {}}}},
        {"password manager", {{PasteboardType::plainText, "pw"}, {PasteboardType::passwordManagerHint, "secret"}}},
        {"only white space", {{PasteboardType::plainText, " \n\t "}}},
    };
    for (const Case& c : skipped) {
        SCOPED_TRACE(c.name);
        pasteboard->copy(c.content);
        monitor->onClipboardTimer();
        EXPECT_EQ(clipTexts(*monitor), (QStringList{"second\n", "first"}));
    }
    // Two recorded copies, two signals: the skipped ones and the polls without a new copy sent
    // none.
    EXPECT_EQ(changed.hits, 2);

    // Copying an entry back moves it to the front at the next poll.
    monitor->copy(monitor->clips().at(1));
    EXPECT_EQ(pasteboard->text(), "first");
    monitor->onClipboardTimer();
    // The entry has moved and is not listed twice.
    EXPECT_EQ(clipTexts(*monitor), (QStringList{"first", "second\n"}));

    // The history size is read at each poll, at least one.
    store.setValue(SettingsKey::clipboardSize, 0);
    pasteboard->copyText(QStringLiteral("third"));
    monitor->onClipboardTimer();
    // A size of 0 counts as 1, so the new copy stays and both older entries go.
    EXPECT_EQ(clipTexts(*monitor), (QStringList{"third"}));
}

TEST_F(MonitorWiringTest, ConcealedCopiesOfOurOwnAreNotRecorded)
{
    auto monitor = makeWiredMonitor();
    // A pairing link must not stay readable in the history, so it is written as concealed and the
    // poll passes it by.
    pasteboard->writeConcealedText(QStringLiteral("kovralink://pair?k=secret"));
    monitor->onClipboardTimer();
    EXPECT_TRUE(monitor->clips().isEmpty());
}

}  // namespace
}  // namespace kovra

#include "MonitorTest.moc"
