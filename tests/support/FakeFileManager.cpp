#include "FakeFileManager.h"

#include <QDBusConnectionInterface>
#include <QDesktopServices>

namespace kovra::test {
namespace {

const QString kConnectionName = QStringLiteral("kovra-test-file-manager");

}  // namespace

FakeFileManager::FakeFileManager()
    : m_connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, kConnectionName))
{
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
