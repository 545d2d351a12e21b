/*
 * Runs this same test executable as a child process that receives drops. Its standard output
 * gathers in m_output, where said looks for text, including text that came before the call.
 */
#include "DropTarget.h"

#include "WaitFor.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace kovra::test {

using namespace std::chrono_literals;

DropTarget::DropTarget()
{
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput,
                     [this] { m_output += m_process.readAllStandardOutput(); });
    m_process.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_also_run_disabled_tests"),
                     QStringLiteral("--gtest_filter=DropTargetHelper.DISABLED_TakeDrops")});
}

DropTarget::~DropTarget()
{
    // Closing the input first gives the child a chance to exit by itself; after 5 s the test fails
    // and the child is killed.
    m_process.closeWriteChannel();
    if (!waitFor([this] { return m_process.state() == QProcess::NotRunning; }, 5s)) {
        ADD_FAILURE() << "the drop target did not stop";
        m_process.kill();
        m_process.waitForFinished(2000);
    }
}

bool DropTarget::said(const QByteArray& line, std::chrono::milliseconds timeout)
{
    return waitFor([&] { return m_output.contains(line); }, timeout);
}

QByteArray DropTarget::output()
{
    // Reading standard error consumes it, so a later call adds only what has arrived since, while
    // m_output is returned whole each time.
    return m_output + m_process.readAllStandardError();
}

}  // namespace kovra::test
