#include <QApplication>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
// libxkbcommon-x11 copies each atom name with strndup from a reply where the name is not NUL-terminated;
// this compiler's strndup check then reads one byte past it, which strndup itself never does. Qt's xcb
// platform loads the keymap at start, so every X11 test would stop there.
extern "C" const char* __asan_default_options()
{
    return "intercept_strndup=0";
}
#endif

// Every test process gets its own home and XDG folders so no test reads or writes the user's settings,
// notes, keys or downloads.
int main(int argc, char** argv)
{
    static QTemporaryDir home(QDir::tempPath() + "/kovra-test-home-XXXXXX");
    if (!home.isValid())
        return 2;
    const QByteArray root = home.path().toUtf8();
    setenv("HOME", root.constData(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/.config").constData(), 1);
    setenv("XDG_DATA_HOME", (root + "/.local/share").constData(), 1);
    setenv("XDG_CACHE_HOME", (root + "/.cache").constData(), 1);
    setenv("XDG_DOWNLOAD_DIR", (root + "/Downloads").constData(), 1);
    QDir(home.path()).mkpath("Downloads");
    // The desktop tests run on the desktop session of scripts/desktop-session, never on the display the
    // other tests share: its display and session bus come from the session's folder.
    if (const QByteArray state = qgetenv("KOVRA_DESKTOP_STATE"); !state.isEmpty()) {
        unsetenv("DISPLAY");
        QFile file(QString::fromLocal8Bit(state) + "/env");
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : file.readAll().split('\n')) {
                const qsizetype equals = line.indexOf('=');
                if (equals > 0)
                    setenv(line.left(equals).constData(), line.mid(equals + 1).constData(), 1);
            }
        }
    }
    // Tests that need an X server skip or fail on their own; without one, Qt still starts offscreen.
    const bool hasDisplay = !qEnvironmentVariableIsEmpty("DISPLAY");
    setenv("QT_QPA_PLATFORM", hasDisplay ? KOVRA_TEST_PLATFORM : "offscreen", 0);
    setenv("QT_LOGGING_RULES", "qt.qpa.*=false;KovraMonitor.mode.info=true", 0);

    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const int result = RUN_ALL_TESTS();
    // HTTP sessions the tests left to the application go while it can still run what they hand to deferred
    // deletion as they close their connections; after it, that would stay behind for the leak check.
    qDeleteAll(app.findChildren<QNetworkAccessManager*>(Qt::FindDirectChildrenOnly));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return result;
}
