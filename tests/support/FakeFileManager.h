#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

namespace kovra::test {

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
