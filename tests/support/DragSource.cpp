/*
 * Runs this same test executable as a child process that acts as the source of a drag, and follows
 * it through its standard output. The constructor passes the file and the offer in environment
 * variables, the output handler collects text in m_output, and said waits for text to turn up
 * there.
 */
#include "DragSource.h"

#include "WaitFor.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace kovra::test {

using namespace std::chrono_literals;

DragSource::DragSource(const QString& file, Offer offer)
{
    // Starting from the full environment keeps what the child needs to reach the display, such as
    // DISPLAY.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kDragFileVariable), file);
    environment.insert(QString::fromLatin1(kDragOfferVariable), QString::number(int(offer)));
    m_process.setProcessEnvironment(environment);
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput,
                     [this] { m_output += m_process.readAllStandardOutput(); });
    m_process.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_also_run_disabled_tests"),
                     QStringLiteral("--gtest_filter=DragSourceHelper.DISABLED_DragAFile")});
}

DragSource::~DragSource()
{
    m_process.closeWriteChannel();
    if (!waitFor([this] { return m_process.state() == QProcess::NotRunning; }, 5s)) {
        ADD_FAILURE() << "the drag source did not stop";
        m_process.kill();
        m_process.waitForFinished(2000);
    }
}

bool DragSource::said(const QByteArray& line, std::chrono::milliseconds timeout)
{
    // m_output is never cleared, so text that came before the call counts too.
    return waitFor([&] { return m_output.contains(line); }, timeout);
}

QByteArray DragSource::output()
{
    return m_output + m_process.readAllStandardError();
}

}  // namespace kovra::test
