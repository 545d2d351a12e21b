#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

namespace kovra::test {

// Test processes share one session bus, and org.freedesktop.FileManager1 is one name: a test that plays
// the file manager, or needs there to be none, holds this lock first. It queues for a name of its own on
// the bus, so the tests of every process take turns; the lock goes with the object.
class FileManagerLock {
public:
    FileManagerLock();
    ~FileManagerLock();
    FileManagerLock(const FileManagerLock&) = delete;
    FileManagerLock& operator=(const FileManagerLock&) = delete;

    // Whether this process holds the lock (false only when the wait ran out or there is no bus).
    bool isHeld() const { return m_held; }

private:
    QString m_connectionName;
    bool m_held = false;
};

// A file manager on the session bus: owns org.freedesktop.FileManager1 on a connection of its own, as
// another process would, and records each ShowItems call.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    FakeFileManager();
    ~FakeFileManager() override;

    // Whether the name and the object are registered.
    bool isServing() const { return m_serving; }

    // The URIs of each ShowItems call, in order.
    QList<QStringList> shownItems;

public slots:
    Q_SCRIPTABLE void ShowItems(const QStringList& uris, const QString& startupId);
    Q_SCRIPTABLE void ShowFolders(const QStringList& uris, const QString& startupId);
    Q_SCRIPTABLE void ShowItemProperties(const QStringList& uris, const QString& startupId);

private:
    QDBusConnection m_connection;
    bool m_serving = false;
};

// Takes every file URL that QDesktopServices would hand to the desktop, for as long as it exists.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    OpenedUrls();
    ~OpenedUrls() override;

    QList<QUrl> urls;

public slots:
    void take(const QUrl& url);
};

}  // namespace kovra::test
