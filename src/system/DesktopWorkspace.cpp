/*
 * Opens files and reveals them in a file manager over D-Bus. With a bus, reveal returns at once
 * and the result arrives in the watcher's callback; a missing bus and a failed call both end in
 * openContainingFolder. Each reveal of a non-empty path emits revealFinished once, provided this
 * object lives until the reply.
 */
#include "system/DesktopWorkspace.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QUrl>

namespace kovra {
namespace {

Q_LOGGING_CATEGORY(lcWorkspace, "KovraMonitor.workspace")

const QString kFileManagerService = QStringLiteral("org.freedesktop.FileManager1");
const QString kFileManagerPath = QStringLiteral("/org/freedesktop/FileManager1");
const QString kFileManagerInterface = QStringLiteral("org.freedesktop.FileManager1");

QUrl fileUrl(const QString& path)
{
    return QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
}

}  // namespace

DesktopWorkspace::DesktopWorkspace(QObject* parent) : QObject(parent) {}

bool DesktopWorkspace::open(const QString& path)
{
    // A file that went away opens nothing rather than an error window of some other program.
    if (path.isEmpty() || !QFileInfo::exists(path))
        return false;
    return QDesktopServices::openUrl(fileUrl(path));
}

void DesktopWorkspace::reveal(const QString& path)
{
    // Returns without emitting revealFinished, so callers must not wait for it after an empty
    // path.
    if (path.isEmpty())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        // On this path revealFinished is emitted before reveal returns, so listeners must already
        // be connected.
        openContainingFolder(path);
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(kFileManagerService, kFileManagerPath, kFileManagerInterface, "ShowItems");
    // The interface takes URIs, not paths; full encoding turns a space into %20.
    call << QStringList{fileUrl(path).toString(QUrl::FullyEncoded)} << QString();
    // Asynchronous: a file manager the bus has to start first must not hold up the notch.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, int(kRevealTimeout.count())), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, path] {
        watcher->deleteLater();
        const QDBusPendingReply<> reply = *watcher;
        if (!reply.isError()) {
            emit revealFinished(path, true);
            return;
        }
        qCDebug(lcWorkspace) << "no file manager showed the file:" << reply.error().name();
        openContainingFolder(path);
    });
}

void DesktopWorkspace::openContainingFolder(const QString& path)
{
    // Works on the path text, so /a/b.txt gives /a even when the file is gone.
    const QString folder = QFileInfo(path).absolutePath();
    if (QFileInfo(folder).isDir())
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    // Emitted even if the folder is missing and nothing was opened.
    emit revealFinished(path, false);
}

}  // namespace kovra
