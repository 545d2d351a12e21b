#pragma once

#include <QProcess>
#include <QTemporaryDir>

namespace kovra::test {

// A real window manager, openbox, on the test's X server from construction to destruction, with its stock
// configuration (click to focus, focus stealing prevention). Start it before making the windows it is to
// manage.
class WindowManager {
public:
    WindowManager();
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // Empty when it runs and manages the screen, else why not.
    QString problem() const { return m_problem; }

private:
    QTemporaryDir m_home;
    QProcess m_process;
    QString m_problem;
};

}  // namespace kovra::test
