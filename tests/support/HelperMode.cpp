/*
 * The helper prints a line to its parent, then stays in its event loop until standard input
 * reaches end of file.
 */
#include "HelperMode.h"

#include <QSocketNotifier>
#include <QTimer>

#include <unistd.h>

#include <cstdio>

namespace kovra::test {

void tellTest(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

void runUntilInputCloses(QEventLoop& loop, std::chrono::milliseconds limit)
{
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &loop, [&] {
        char byte;
        // read returns 0 at end of file and -1 on error; bytes that arrive are discarded.
        if (::read(STDIN_FILENO, &byte, 1) <= 0)
            loop.quit();
    });
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace kovra::test
