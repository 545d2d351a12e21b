/*
 * Lets tests share one session bus, play the desktop's file manager on it and catch file URLs
 * opened through Qt. Each class does its setup in the constructor and undoes it in the destructor,
 * so an object's lifetime is the span of its effect. A test holds the lock first, then creates the
 * fake.
 */
#include "FakeFileManager.h"

#include "WaitFor.h"

#include <QDBusConnectionInterface>
#include <QDesktopServices>
#include <QUuid>

namespace kovra::test {
namespace {

// The name is fixed, and connectToBus returns the existing connection for a name in use, so keep
// one FakeFileManager per process at a time.
const QString kConnectionName = QStringLiteral("kovra-test-file-manager");

const QString kLockName = QStringLiteral("net.kovra.Test.FileManagerLock");

}  // namespace

// The UUID gives each lock its own connection, so two locks within one process also queue against
// each other.
FileManagerLock::FileManagerLock()
    : m_connectionName(QStringLiteral("kovra-test-file-manager-lock-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName);
    if (!bus.isConnected())
        return;
    // A queued request returns before the name is owned, hence the wait below.
    bus.interface()->registerService(kLockName, QDBusConnectionInterface::QueueService,
                                     QDBusConnectionInterface::DontAllowReplacement);
    using namespace std::chrono_literals;
    m_held = waitFor([&] { return bus.interface()->serviceOwner(kLockName).value() == bus.baseService(); }, 120s);
}

FileManagerLock::~FileManagerLock()
{
    // Closing the connection gives up the name, or the place in the queue if the wait ran out.
    QDBusConnection::disconnectFromBus(m_connectionName);
}

FakeFileManager::FakeFileManager()
    : m_connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, kConnectionName))
{
    // The object goes first, so a caller that sees the name already finds the object behind it.
    m_serving = m_connection.isConnected()
        && m_connection.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), this,
                                       QDBusConnection::ExportScriptableSlots)
        && m_connection.registerService(QStringLiteral("org.freedesktop.FileManager1"));
}

FakeFileManager::~FakeFileManager()
{
    m_connection.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    m_connection.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    QDBusConnection::disconnectFromBus(kConnectionName);
}

void FakeFileManager::ShowItems(const QStringList& uris, const QString&)
{
    shownItems << uris;
}

void FakeFileManager::ShowFolders(const QStringList&, const QString&) {}

void FakeFileManager::ShowItemProperties(const QStringList&, const QString&) {}

OpenedUrls::OpenedUrls()
{
    QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "take");
}

OpenedUrls::~OpenedUrls()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

void OpenedUrls::take(const QUrl& url)
{
    urls << url;
}

}  // namespace kovra::test
