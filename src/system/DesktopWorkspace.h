#pragma once

#include "system/Workspace.h"

#include <QObject>

#include <chrono>

namespace kovra {

// The freedesktop workspace: files open through QDesktopServices (xdg-open and the MIME associations);
// reveal asks org.freedesktop.FileManager1 on the session bus, without waiting for it, and opens the
// containing folder when no file manager answers.
class DesktopWorkspace : public QObject, public Workspace {
    Q_OBJECT
public:
    // Long enough for a file manager that the bus starts on demand, short enough that a hung one still
    // ends in the folder being opened.
    static constexpr std::chrono::milliseconds kRevealTimeout{10000};

    explicit DesktopWorkspace(QObject* parent = nullptr);

    bool open(const QString& path) override;
    void reveal(const QString& path) override;

signals:
    // A reveal is settled: shown by the file manager (true) or handed to the folder fallback (false).
    void revealFinished(const QString& path, bool shownByFileManager);

private:
    void openContainingFolder(const QString& path);
};

}  // namespace kovra
