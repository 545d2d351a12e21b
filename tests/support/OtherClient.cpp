/*
 * Starts the running test program again as a second X client and talks to it through a file, the
 * environment and pipes. Content to own is serialised to a temporary file whose path the child
 * finds in a variable. Marker lines on the child's standard output, gathered in m_output, tell
 * owns() and dump() how far it got.
 */
#include "OtherClient.h"

#include "ClipboardWatcher.h"
#include "WaitFor.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QFile>
#include <QUuid>

#include <gtest/gtest.h>

namespace kovra::test {

using namespace std::chrono_literals;

OtherClient::OtherClient(ClipboardContent content) : m_id(QUuid::createUuid().toByteArray(QUuid::WithoutBraces))
{
    // m_id is already set by the initialiser list, which ownerType() relies on. `content` is a
    // copy, so the caller's list stays as it was.
    content.append({ownerType(), m_id});
    QFile file(m_dir.filePath("content"));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    QDataStream stream(&file);
    stream << content;
    file.close();
    run("ClipboardHelper.DISABLED_Own", file.fileName());
}

OtherClient::OtherClient()
{
    run("ClipboardHelper.DISABLED_Dump", QString());
}

OtherClient::~OtherClient()
{
    // Closing its standard input is what asks the child to stop. One that overruns the 5 seconds
    // is killed, and its exit status is then not checked, since the kill itself would make it
    // abnormal.
    m_process.closeWriteChannel();
    if (!waitFor([this] { return m_process.state() == QProcess::NotRunning; }, 5s)) {
        ADD_FAILURE() << "the other client did not stop";
        m_process.kill();
        m_process.waitForFinished(2000);
        return;
    }
    EXPECT_EQ(m_process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_process.exitCode(), 0) << m_process.readAllStandardError().right(2000).toStdString();
}

bool OtherClient::owns()
{
    // The helper says so once the X server named it the owner.
    return waitFor([&] { return m_output.contains("KOVRA-OWNING"); }, 10s);
}

bool OtherClient::owns(ClipboardWatcher& watcher)
{
    return owns() && watcher.waitForType(ownerType());
}

std::optional<QMap<QString, QByteArray>> OtherClient::dump()
{
    // Output arrives in pieces, so parsing waits for the end marker; otherwise a base64 field
    // could be cut short.
    if (!waitFor([this] { return m_output.contains("KOVRA-DUMP-END"); }, 10s))
        return std::nullopt;
    QMap<QString, QByteArray> types;
    for (const QByteArray& line : m_output.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // "KOVRA-TYPE text/plain aGk=" gives text/plain with the bytes "hi". Empty content still
        // makes three fields, because split() keeps the empty one, and the test framework's own
        // lines are passed over.
        if (fields.size() == 3 && fields.at(0) == "KOVRA-TYPE")
            types.insert(QString::fromUtf8(fields.at(1)), QByteArray::fromBase64(fields.at(2)));
    }
    return types;
}

void OtherClient::run(const char* mode, const QString& contentFile)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kClipboardContentVariable), contentFile);
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput,
                     [this] { m_output += m_process.readAllStandardOutput(); });
    // The helper modes are disabled tests, which GoogleTest skips without the first flag; the
    // filter then leaves just the one wanted.
    m_process.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=") + mode});
    EXPECT_TRUE(m_process.waitForStarted(5000));
}

}  // namespace kovra::test
