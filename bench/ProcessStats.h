#pragma once

// What /proc tells of another process: its CPU time, resident memory, threads and descriptors. Shared by
// the benchmarks that measure the program or a server from outside.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QMap>

#include <sys/types.h>
#include <unistd.h>

namespace kovra::bench {

// User plus system time of the whole process (exited threads included) in milliseconds, or -1.
inline double cpuMs(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // Fields after the command name, which is in parentheses and may hold spaces.
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    const double ticks = fields[11].toDouble() + fields[12].toDouble();  // utime, stime
    return ticks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// CPU time of the process's live threads in milliseconds, as the scheduler counts it to the nanosecond
// (/proc/<pid>/stat counts whole clock ticks of 10 ms, too coarse for a few pushes); a thread that exited
// between two readings takes its time with it, so `threads` should match across them.
inline double threadsCpuMs(pid_t pid)
{
    double ns = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile schedstat(tasks.filePath(task + QStringLiteral("/schedstat")));
        if (schedstat.open(QIODevice::ReadOnly))
            ns += schedstat.readAll().split(' ').value(0).toDouble();
    }
    return ns / 1e6;
}

// The same per thread name (threads sharing a name add up), for where a process's time goes.
inline QMap<QString, double> threadsCpuMsByName(pid_t pid)
{
    QMap<QString, double> byName;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        QFile schedstat(tasks.filePath(task + QStringLiteral("/schedstat")));
        if (comm.open(QIODevice::ReadOnly) && schedstat.open(QIODevice::ReadOnly))
            byName[QString::fromUtf8(comm.readAll().trimmed())] += schedstat.readAll().split(' ').value(0).toDouble() / 1e6;
    }
    return byName;
}

// A "Name:   123 kB" or "Name:   12" line of /proc/<pid>/status as a number, or -1.
inline long statusValue(pid_t pid, const char* name)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(name) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLong();
    return -1;
}

inline long residentKb(pid_t pid)
{
    return statusValue(pid, "VmRSS");
}

inline long threads(pid_t pid)
{
    return statusValue(pid, "Threads");
}

inline int descriptors(pid_t pid)
{
    return int(QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
}

}  // namespace kovra::bench
