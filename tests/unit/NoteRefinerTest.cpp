/*
 * Runs the note refiner against small shell scripts and checks what it hands to them and what it
 * makes of their answers. Scripts are written into a temporary home that is new for each test,
 * then started either directly through `run` or in the background through `refine`, whose callback
 * stores an outcome the test waits for. The process tests have their script record the pid of a
 * background `sleep`, so that they can look it up under `/proc` and see whether the whole group
 * has ended. They therefore need a system with `/proc` and a POSIX shell at `/bin/sh`.
 */
#include "system/NoteRefiner.h"

#include "FileTestHelpers.h"
#include "WaitFor.h"

#include <QDir>
#include <QFile>
#include <QObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include <signal.h>

namespace kovra {
namespace {

using namespace std::chrono_literals;
using NoteRefiner::Outcome;
using NoteRefiner::RefineError;
using test::contents;
using test::waitFor;

// The real tool is never installed here: each case is a small shell script standing in for it.
class NoteRefinerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(home.isValid()); }

    // `name` must be relative to the temporary home, because `QTemporaryDir::filePath` refuses
    // absolute paths and returns an empty string. Folders on the way are made as needed, so
    // `.local/bin/claude` works as well as `claude`.
    QString tool(const QString& name, const QByteArray& body, QFile::Permissions mode = executable)
    {
        const QString path = home.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        EXPECT_TRUE(test::writeFile(path, "#!/bin/sh\n" + body));
        // The mode is set after the write, so it holds whatever permissions the write itself gave
        // the file.
        QFile::setPermissions(path, mode);
        return path;
    }

    // Runs one tool to its end with the temporary home as the user's home. A time-out of exactly
    // 60000 ms is swapped for 20 s, while any other value, such as the 500 ms of the hang cases,
    // goes through as given.
    Outcome run(const QString& path, const QString& note, NoteRefiner::Options options = {})
    {
        if (options.timeout == 60000ms)
            options.timeout = 20s;
        return NoteRefiner::run(path, home.path(), note, options);
    }

    // Whether the process is gone: no longer there, or ended and waiting for its parent.
    static bool isGone(const QByteArray& pid)
    {
        // The pid comes from a file written with `echo`, so its line end has to go before it can
        // be part of a path.
        const std::optional<QByteArray> stat = contents("/proc/" + QString::fromLatin1(pid.trimmed()) + "/stat");
        if (!stat)
            return true;
        // The command name stands in parentheses and may itself contain spaces or `)`, so the
        // state is looked up from the last `)`. In `123 (sh) Z 1` that is index 7, and the state
        // letter follows two further on, at 9. Text without any `)` counts as still running.
        const qsizetype close = stat->lastIndexOf(')');
        return close >= 0 && stat->mid(close + 2, 1) == "Z";
    }

    // `tool` can use this as a default argument although it is declared further down, because a
    // class counts as complete inside default arguments.
    static constexpr QFile::Permissions executable =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther;
    QTemporaryDir home;
};

TEST_F(NoteRefinerTest, TheFirstExecutableCandidateWins)
{
    const QString local = home.filePath(".local/bin/claude");
    const QString brew = home.filePath("opt/homebrew/bin/claude");
    const QString usr = home.filePath("usr/local/bin/claude");
    struct Case {
        const char* name;
        QStringList present;      // executable files
        // A trailing slash asks for a folder, any other entry for a plain file that lacks execute
        // permission.
        QStringList notRunnable;  // files without execute permission, or folders
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"none anywhere", {}, {}, std::nullopt},
        {"only the last place", {usr}, {}, usr},
        {"the home's one before the others", {local, brew, usr}, {}, local},
        {"not executable: passed over", {usr}, {local}, usr},
        {"a folder of that name: passed over", {brew}, {local + "/"}, brew},
        {"nothing runnable", {}, {local, brew}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All three places are emptied before each case, so nothing carries over from the one
        // before. Both calls are needed: `QFile::remove` does not delete a folder, and
        // `removeRecursively` is there for the folder case.
        for (const QString& path : {local, brew, usr}) {
            QFile::remove(path);
            QDir(path).removeRecursively();
        }
        for (const QString& path : c.present)
            tool(QDir(home.path()).relativeFilePath(path), "exit 0\n");
        for (const QString& path : c.notRunnable) {
            // Folders normally carry execute permission too, so a search that looked at that bit
            // alone would pick this one.
            if (path.endsWith('/'))
                QDir().mkpath(path);
            else
                tool(QDir(home.path()).relativeFilePath(path), "exit 0\n", QFile::ReadOwner | QFile::WriteOwner);
        }
        EXPECT_EQ(NoteRefiner::findTool({local, brew, usr}), c.expected);
    }
    // Only the first candidate depends on the home folder passed in; the order is the one in which
    // `findTool` is expected to try them.
    EXPECT_EQ(NoteRefiner::candidates("/home/ann"),
              (QStringList{"/home/ann/.local/bin/claude", "/opt/homebrew/bin/claude", "/usr/local/bin/claude"}));
}

TEST_F(NoteRefinerTest, TheToolGetsTheFixedCommandLineTheNoteAndAPathThatFindsUserTools)
{
    const QString record = home.filePath("record");
    const QByteArray to = record.toUtf8();
    // The script writes down what it was given: one argument per line, its working folder, its
    // `PATH` and its whole input, each in a file beside `record`. The final `echo` ends with a
    // newline, which the expected answer `done` no longer has.
    const QString path = tool("claude", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + to + ".args'\n"
                                        "pwd > '" + to + ".cwd'\n"
                                        "printf '%s' \"$PATH\" > '" + to + ".path'\n"
                                        "cat > '" + to + ".stdin'\n"
                                        "echo done\n");
    // Outer spaces, an empty line and a non-ASCII character show that the note reaches the tool
    // byte for byte; trimming is for the answer only.
    const QString note = QStringLiteral("  buy milk\n\ncall Ann ✓  ");
    const Outcome outcome = run(path, note);
    ASSERT_TRUE(outcome.ok()) << outcome.error->errorDescription().toStdString();
    EXPECT_EQ(outcome.text, "done");
    EXPECT_EQ(QString::fromUtf8(*contents(record + ".args")),
              "-p\n" + NoteRefiner::kPrompt + "\n--model\nhaiku\n");
    // The length is pinned in UTF-16 units, so rewording the prompt needs a new number here.
    EXPECT_EQ(NoteRefiner::kPrompt.size(), 185);
    EXPECT_EQ(contents(record + ".stdin"), note.toUtf8());
    // Both sides are made canonical, since the temporary folder may be reached through a symbolic
    // link.
    EXPECT_EQ(QDir(QString::fromUtf8(contents(record + ".cwd")->trimmed())).canonicalPath(),
              QDir(QDir::tempPath()).canonicalPath());
    EXPECT_EQ(contents(record + ".path"),
              QFile::encodeName(home.path()) + "/.local/bin:/opt/homebrew/bin:/usr/local/bin:" + qgetenv("PATH"));
}

TEST_F(NoteRefinerTest, APathOfItsOwnEvenWhenTheProgramHasNone)
{
    // An empty `PATH` is replaced by `/usr/bin:/bin`. Simply joining it would leave an empty entry
    // at the end, which a shell takes as the current folder.
    EXPECT_EQ(NoteRefiner::childPath("/home/ann", ""),
              "/home/ann/.local/bin:/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin");
    EXPECT_EQ(NoteRefiner::childPath("/home/ann", "/x:/y"),
              "/home/ann/.local/bin:/opt/homebrew/bin:/usr/local/bin:/x:/y");
}

TEST_F(NoteRefinerTest, OutcomesOfFakeTools)
{
    struct Case {
        const char* name;
        QByteArray script;
        QString note;
        // Each case fills one of the two: `{}` leaves it unset, while `QString()` is a set value
        // that expects success with empty text.
        std::optional<QString> text;   // success with this text
        std::optional<QString> error;  // or this description
    };
    // 307200 bytes are more than a Linux pipe holds by default (64 KiB), so `cat` gets through
    // only if its output is read while the note is still being written.
    const QString bigNote = QString(300 * 1024, QLatin1Char('n'));
    // Some results are easy to misjudge. A tool killed by a signal reports the time-out text,
    // although no time ran out. One that ends without reading its input still succeeds, so the
    // broken pipe must not count as a failure. The 2000000 bytes of error output exceed the cap of
    // 1048576 and yet the answer `fine` is expected, so that stream must be drained without
    // failing the run.
    const Case cases[] = {
        {"blank lines around the answer are trimmed",
         "cat >/dev/null\nprintf '\\n\\n  - Buy milk\\n- Call Ann\\n\\n\\n'\n", "buy milk, call ann", QStringLiteral("- Buy milk\n- Call Ann"), {}},
        {"one line on error output and status 1", "echo 'Invalid API key' >&2\nexit 1\n", "x", {},
         QStringLiteral("Invalid API key")},
        {"a failure that says nothing", "exit 3\n", "x", {}, QStringLiteral("AI refine failed")},
        {"success with no output", "cat >/dev/null\n", "x", QString(), {}},
        {"invalid UTF-8 in the answer is replaced", "printf 'caf\\351'\n", "x", QStringLiteral("caf\uFFFD"), {}},
        {"a large note goes through whole", "cat\n", bigNote, bigNote, {}},
        {"a tool that never reads its input", "echo ok\n", bigNote, QStringLiteral("ok"), {}},
        {"chatty error output cannot block the tool",
         "head -c 2000000 /dev/zero | tr '\\0' e >&2\necho fine\n", "x", QStringLiteral("fine"), {}},
        {"killed by a signal", "kill -KILL $$\n", "x", {}, QStringLiteral("AI refine timed out after 60 s")},
        {"more output than allowed", "head -c 5000 /dev/zero | tr '\\0' a\n", "x", {},
         QStringLiteral("AI refine failed")},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NoteRefiner::Options options;
        options.outputCap = 1024 * 1024;
        // The case is picked by the start of its name, so renaming it would give it the large cap:
        // its 5000 bytes would then fit instead of exceeding 1000.
        if (QByteArray(c.name).startsWith("more output"))
            options.outputCap = 1000;
        const Outcome outcome = run(tool(QString("tool%1").arg(n++), c.script), c.note, options);
        if (c.text) {
            ASSERT_TRUE(outcome.ok()) << outcome.error->errorDescription().toStdString();
            EXPECT_EQ(outcome.text, *c.text);
        } else {
            ASSERT_FALSE(outcome.ok());
            EXPECT_EQ(outcome.error->errorDescription(), *c.error);
        }
    }
}

TEST_F(NoteRefinerTest, AToolThatCannotStartReportsTheSystemsReason)
{
    const QString path = home.filePath("broken");
    // Written directly because `tool` would put its own `#!/bin/sh` first. The script exists and
    // is executable, but starting it fails with `ENOENT` since its interpreter is missing.
    ASSERT_TRUE(test::writeFile(path, "#!/nonexistent/interpreter\n"));
    QFile::setPermissions(path, executable);
    const Outcome outcome = run(path, "x");
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error->kind, RefineError::Kind::platform);
    EXPECT_EQ(outcome.error->errorDescription(), QString::fromLocal8Bit(strerror(ENOENT)));
}

// A hung tool is stopped at the time-out together with everything it started, also what holds its output
// open or shrugs off the polite stop, so the refine ends and nothing of it is left running.
TEST_F(NoteRefinerTest, AHangEndsAtTheTimeOutWithItsWholeGroup)
{
    struct Case {
        const char* name;
        QByteArray script;
    };
    // `$!` is the pid of the `sleep` just put in the background, and `$0.pid` lands beside the
    // script. In the second case the shell ends at once, but its `sleep` inherited the output and
    // would keep it open for 600 s. In the third the ignored `TERM` is inherited as well, so
    // neither process ends before a signal that cannot be ignored.
    const Case cases[] = {
        {"hangs with a grandchild", "sleep 600 &\necho $! > \"$0.pid\"\nsleep 600\n"},
        {"exits, but a grandchild holds the output", "sleep 600 &\necho $! > \"$0.pid\"\nexit 0\n"},
        {"ignores the polite stop", "trap '' TERM\nsleep 600 &\necho $! > \"$0.pid\"\nwait\n"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = tool(QString("hang%1").arg(n++), c.script);
        NoteRefiner::Options options;
        options.timeout = 500ms;
        options.stopGrace = 300ms;
        const Outcome outcome = run(path, "x", options);
        ASSERT_FALSE(outcome.ok());
        // The text names 60 s even for this time-out of 500 ms; it does not follow the option.
        EXPECT_EQ(outcome.error->errorDescription(), "AI refine timed out after 60 s");
        const std::optional<QByteArray> grandchild = contents(path + ".pid");
        ASSERT_TRUE(grandchild);
        // Polled, because a killed process may take a moment to disappear or become a zombie.
        EXPECT_TRUE(waitFor([&] { return isGone(*grandchild); }, 10s)) << grandchild->toStdString();
    }
}

TEST_F(NoteRefinerTest, StopAllEndsRunningToolsWithWhatTheyStarted)
{
    struct Case {
        const char* name;
        QByteArray script;
    };
    const Case cases[] = {
        {"stops when asked", "sleep 600 &\necho $! > \"$0.pid\"\nwait\n"},
        {"ignores the polite stop", "trap '' TERM\nsleep 600 &\necho $! > \"$0.pid\"\nwait\n"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = tool(QString("busy%1").arg(n++), c.script);
        NoteRefiner::Options options;
        options.candidates = {path};
        // Far longer than any wait below, so an answer in time can only come from `stopAll`, not
        // from the time-out.
        options.timeout = 600s;
        QObject context;
        std::optional<Outcome> answer;
        NoteRefiner::refine("x", options, &context, [&](Outcome outcome) { answer = outcome; });
        // The newline shows that the pid is complete. The script sets its trap before writing it,
        // so `stopAll` cannot arrive before the polite stop is being ignored.
        ASSERT_TRUE(waitFor([&] { return contents(path + ".pid").value_or(QByteArray()).endsWith('\n'); }, 10s));
        const QByteArray grandchild = *contents(path + ".pid");
        NoteRefiner::stopAll(300ms);
        // The callback writes to `answer` by reference, so it has to have run before this turn of
        // the loop ends.
        ASSERT_TRUE(waitFor([&] { return answer.has_value(); }, 10s));
        EXPECT_FALSE(answer->ok());
        EXPECT_TRUE(waitFor([&] { return isGone(grandchild); }, 10s)) << grandchild.toStdString();
    }
    // With nothing running it returns at once.
    NoteRefiner::stopAll(60s);
}

TEST_F(NoteRefinerTest, RefineAnswersOnTheCallersThreadWithoutBlockingIt)
{
    const QString gate = home.filePath("go");
    // The tool polls for the gate file and cannot answer before the test creates it, which makes
    // the check for no answer below independent of timing. Afterwards `tr` turns its input into
    // capitals, proving that the note went through.
    const QString path = tool("claude", "while [ ! -e '" + gate.toUtf8() + "' ]; do sleep 0.02; done\ntr a-z A-Z\n");
    NoteRefiner::Options options;
    // The first candidate does not exist, so the search has to move on to the second.
    options.candidates = {home.filePath("missing"), path};
    options.timeout = 30s;
    QObject context;
    std::optional<Outcome> answer;
    NoteRefiner::refine("tidy me", options, &context, [&](Outcome outcome) { answer = outcome; });
    // The caller runs on while the tool waits.
    EXPECT_FALSE(answer);
    ASSERT_TRUE(test::writeFile(gate, ""));
    ASSERT_TRUE(waitFor([&] { return answer.has_value(); }, 30s));
    ASSERT_TRUE(answer->ok());
    EXPECT_EQ(answer->text, "TIDY ME");
}

TEST_F(NoteRefinerTest, NoToolMeansNotFoundAndAGoneCallerHearsNothing)
{
    NoteRefiner::Options options;
    // No candidate exists, so the answer is an error, but it still arrives through the callback.
    options.candidates = {home.filePath("nothing/here")};
    QObject context;
    std::optional<Outcome> answer;
    NoteRefiner::refine("x", options, &context, [&](Outcome outcome) { answer = outcome; });
    ASSERT_TRUE(waitFor([&] { return answer.has_value(); }));
    ASSERT_FALSE(answer->ok());
    EXPECT_EQ(answer->error->kind, RefineError::Kind::claudeNotFound);
    EXPECT_EQ(answer->error->errorDescription(), "Claude Code CLI not found (~/.local/bin/claude)");

    bool heard = false;
    auto gone = std::make_unique<QObject>();
    const QString path = tool("quick", "echo hi\n");
    options.candidates = {path};
    NoteRefiner::refine("x", options, gone.get(), [&](Outcome) { heard = true; });
    // The receiver is destroyed right after the request, before its answer is due, so the callback
    // must be dropped.
    gone.reset();
    std::optional<Outcome> later;
    // The same tool is asked again for a living receiver; its answer marks the time by which the
    // first one would have been expected.
    NoteRefiner::refine("x", options, &context, [&](Outcome outcome) { later = outcome; });
    ASSERT_TRUE(waitFor([&] { return later.has_value(); }));
    // Both answers went through the same queue; give the first one a moment more anyway.
    EXPECT_FALSE(waitFor([&] { return heard; }, 300ms));
}

}  // namespace
}  // namespace kovra
