#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <optional>

namespace kovra::test {

class ClipboardWatcher;

// Clipboard content: each type with its bytes.
using ClipboardContent = QList<QPair<QString, QByteArray>>;

// Where the owning helper finds the content it is to serve.
inline constexpr const char* kClipboardContentVariable = "KOVRA_TEST_CLIPBOARD_CONTENT";
// Each copy made by another client also carries a type of this prefix and a fresh name, so a test can tell
// from the types alone when the clipboard it sees is that copy and not a previous one.
inline const QString kClipboardOwnerType = QStringLiteral("application/x-kovra-test-owner-");

// Another X client: the running test program started again in a helper mode, the disabled tests
// ClipboardHelper.DISABLED_Own and ClipboardHelper.DISABLED_Dump of the X11 test program (so only its
// tests can use this). It owns the clipboard with the given content until it is stopped, or reads the
// clipboard once and exits.
class OtherClient {
public:
    explicit OtherClient(ClipboardContent content);
    // Reads the clipboard as another client and exits.
    OtherClient();
    ~OtherClient();
    OtherClient(const OtherClient&) = delete;
    OtherClient& operator=(const OtherClient&) = delete;

    // Waits until the client owns the clipboard, and then until `watcher` has read its copy.
    bool owns();
    bool owns(ClipboardWatcher& watcher);
    // The type only this client's copy carries.
    QString ownerType() const { return kClipboardOwnerType + QString::fromLatin1(m_id); }

    // What the dumping client read: each type with its bytes.
    std::optional<QMap<QString, QByteArray>> dump();

private:
    void run(const char* mode, const QString& contentFile);

    QTemporaryDir m_dir;
    QByteArray m_id;
    QProcess m_process;
    QByteArray m_output;
};

}  // namespace kovra::test
