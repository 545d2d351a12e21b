#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

class QObject;

namespace kovra::NoteRefiner {

// Why a refine gave no text. Each kind has the text the user sees.
struct RefineError {
    enum class Kind {
        failed,          // the tool failed or was stopped; `message` is its trimmed error output
        claudeNotFound,  // no tool at any of the places looked at
        platform,        // the tool could not be started or fed; `message` is the system's reason
    };
    Kind kind = Kind::failed;
    QString message;

    QString errorDescription() const;
};

// The rewritten note, or why there is none.
struct Outcome {
    QString text;
    std::optional<RefineError> error;

    bool ok() const { return !error.has_value(); }
};

struct Options {
    // The user's home folder; empty: the process's own.
    QString home;
    // Where the tool may be, in order of preference; empty: the standard places under `home`.
    QStringList candidates;
    // How long the tool may take before it and everything it started is stopped.
    std::chrono::milliseconds timeout{60000};
    // The most output kept; a tool that writes more is stopped and the refine fails.
    qsizetype outputCap = 16 * 1024 * 1024;
    // How long a stopped tool gets to end before it is killed.
    std::chrono::milliseconds stopGrace{2000};
};

inline const QString kPrompt = QStringLiteral(
    "Rewrite the notes on stdin: fix spelling and grammar, tidy them into short clear bullet points, keep the "
    "original language and meaning, add nothing new. Output only the rewritten notes.");

// The places the tool is looked for, best first.
QStringList candidates(const QString& home);
// The first candidate that is an executable file.
std::optional<QString> findTool(const QStringList& candidates);
// The tool's four arguments.
QStringList arguments();
// The tool's PATH: the home's own bin folder and the usual tool folders first, then the program's PATH
// (or the system folders when it has none).
QByteArray childPath(const QString& home, const QByteArray& inheritedPath);

// Runs the tool at `executable` with `text` on its input and waits for it: its trimmed output, or why
// there is none. Blocks the calling thread; the tool runs in a process group of its own, and at the
// time-out the whole group is stopped, so nothing it started keeps the refine waiting.
Outcome run(const QString& executable, const QString& home, const QString& text, const Options& options);

// Stops every tool still running, with all it started: politely, then after `grace` for good. The program
// calls it as it quits, so that no tool outlives it; a refine stopped so reports a failure.
void stopAll(std::chrono::milliseconds grace = std::chrono::milliseconds(1000));

// Finds the tool and runs it on a thread of its own; `done` is called once on `context`'s thread with
// the outcome, unless `context` is gone by then. Never blocks the caller.
void refine(const QString& text, const Options& options, QObject* context, std::function<void(Outcome)> done);

}  // namespace kovra::NoteRefiner
