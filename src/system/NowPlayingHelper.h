#pragma once

#include "system/HelperLines.h"
#include "system/MediaRemote.h"

#include <QMutex>
#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <chrono>
#include <functional>

namespace kovra {

// The now-playing helper: "/usr/bin/perl <folder>/nowplaying.pl <folder>/nowplaying.dylib" as a child
// process that writes one JSON object per line and takes command words on its input. The process lives
// on a thread of its own: lines are read there into a snapshot kept under a lock, and `didChange` is
// emitted from there after each line that holds an object. When the child ends the snapshot is cleared
// and the child is started again a second later, five times at most per run.
class NowPlayingHelper : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxRestarts = 5;
    static constexpr std::chrono::milliseconds kRestartDelay{1000};

    // Whether the desktop offers the helper at all: KOVRA_HELPER_DIR is set.
    static bool isOffered();
    // KOVRA_HELPER_DIR when set, whatever its value; else the empty string (there is no resource folder).
    static QString folderFromEnvironment();

    // `interpreter` runs the script; tests name one that cannot start.
    explicit NowPlayingHelper(QString folder, QObject* parent = nullptr,
                              QString interpreter = QStringLiteral("/usr/bin/perl"));
    ~NowPlayingHelper() override;
    NowPlayingHelper(const NowPlayingHelper&) = delete;
    NowPlayingHelper& operator=(const NowPlayingHelper&) = delete;

    QString scriptPath() const { return m_folder + QStringLiteral("/nowplaying.pl"); }
    QString libraryPath() const { return m_folder + QStringLiteral("/nowplaying.dylib"); }

    // Main thread. Launches the helper when its script, its library and the interpreter exist; false
    // otherwise, and then nothing changes. When it returns true, `launched` is later told on the main
    // thread whether the child started; one that did not leaves the helper down.
    bool start(std::function<void(bool started)> launched = nullptr);
    // A copy of the latest snapshot.
    HelperSnapshot snapshot() const;
    // Writes the command's word and a line feed to the running helper; dropped when none runs.
    void send(MediaRemote::Command command);

    // How many times a child was started, and whether the restarts are used up and the last one ended.
    int launches() const { return m_launches.load(); }
    bool isDown() const { return m_isDown.load(); }

signals:
    // Emitted from the helper's thread.
    void didChange();

private:
    class Runner;
    friend class Runner;
    void replaceSnapshot(HelperSnapshot snapshot);
    void stop();

    QString m_folder;
    QString m_interpreter;
    mutable QMutex m_lock;
    HelperSnapshot m_latest;
    QThread m_thread;
    Runner* m_runner = nullptr;
    std::atomic<int> m_launches{0};
    std::atomic<bool> m_isDown{false};
};

}  // namespace kovra
