/*
 * Runs avahi-browse and avahi-daemon as child processes and turns the browser's parsable output
 * into BrowsedService records. browse splits each resolved line into fields, unescapes the name
 * and hands the rest to txtStrings, which cuts out the quoted strings and unescapes each one;
 * txtValue then looks up a key in them. restartAvahiDaemon stops the daemon, starts a new one and
 * polls until a browse succeeds.
 */
#include "AvahiBrowse.h"

#include <QFile>
#include <QProcess>
#include <QSet>

#include <cctype>

namespace kovra::test {

namespace {

// avahi-browse writes bytes outside printable ASCII as \DDD (decimal) and escapes '\' and '"' with '\'.
QByteArray unescape(const QByteArray& text)
{
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out.append(text[i]);
            continue;
        }
        // Three digits make one byte: \195\169 becomes the bytes 195 and 169, which together are é
        // in UTF-8. The loop's own increment steps over the fourth character.
        if (i + 3 < text.size() && std::isdigit(uchar(text[i + 1])) && std::isdigit(uchar(text[i + 2]))
            && std::isdigit(uchar(text[i + 3]))) {
            out.append(char(text.mid(i + 1, 3).toInt()));
            i += 3;
        } else {
            out.append(text[i + 1]);
            ++i;
        }
    }
    return out;
}

// The TXT field: quoted strings separated by spaces.
QList<QByteArray> txtStrings(const QByteArray& field)
{
    QList<QByteArray> strings;
    qsizetype i = 0;
    while (i < field.size()) {
        if (field[i] != '"') {
            ++i;
            continue;
        }
        QByteArray raw;
        // Escape pairs are copied whole so that an escaped quote does not end the string: "a\"b"
        // gives a\"b here and a"b after unescape.
        for (++i; i < field.size() && field[i] != '"'; ++i) {
            if (field[i] == '\\' && i + 1 < field.size()) {
                raw.append(field[i]);
                ++i;
            }
            raw.append(field[i]);
        }
        ++i;
        strings.append(unescape(raw));
    }
    return strings;
}

// Runs a command quietly, for at most 10 s; its exit code, or -1.
int run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    // This is also false when the program could not be started, which therefore gives -1 too.
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(1000);
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

}  // namespace

QByteArray BrowsedService::txtValue(const QByteArray& key) const
{
    for (const QByteArray& entry : txt) {
        // The '=' is part of the match, so the key id does not pick up id2=x. The first match
        // wins.
        if (entry.startsWith(key + '='))
            return entry.mid(key.size() + 1);
    }
    return {};
}

std::optional<QList<BrowsedService>> browse(const QString& type, std::chrono::milliseconds limit)
{
    QProcess process;
    process.start(QStringLiteral("avahi-browse"), {QStringLiteral("-rtp"), type});
    if (!process.waitForFinished(int(limit.count()))) {
        qWarning("avahi-browse did not finish within %lld ms (a service it listed went away while it resolved it?)",
                 static_cast<long long>(limit.count()));
        process.kill();
        process.waitForFinished(1000);
        return std::nullopt;
    }
    // A failed run gives nothing rather than an empty list, which would mean that no service was
    // found.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    QList<BrowsedService> services;
    QSet<QString> names;
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        // Lines with '=' are resolved services; those with '+' or '-' only report one appearing or
        // leaving.
        if (!line.startsWith("=;"))
            continue;
        // =;interface;protocol;name;type;domain;host;address;port;txt
        QList<QByteArray> fields;
        qsizetype start = 0;
        // Only the first nine separators split the line, since TXT data may itself contain ';'.
        // Afterwards start is at the TXT field.
        for (int field = 0; field < 9; ++field) {
            const qsizetype end = line.indexOf(';', start);
            if (end < 0)
                break;
            fields.append(line.mid(start, end - start));
            start = end + 1;
        }
        if (fields.size() != 9)
            continue;
        BrowsedService service;
        // Unescaping comes before decoding because one UTF-8 character can span several escapes.
        service.name = QString::fromUtf8(unescape(fields[3]));
        service.type = QString::fromUtf8(fields[4]);
        service.address = QString::fromUtf8(fields[7]);
        service.port = quint16(fields[8].toUInt());
        service.txt = txtStrings(line.mid(start));
        // A service seen on several interfaces or protocols has a line for each; the first is
        // kept.
        if (names.contains(service.name))
            continue;
        names.insert(service.name);
        services.append(service);
    }
    return services;
}

bool restartAvahiDaemon()
{
    // Never touch a daemon outside the private namespace of scripts/test-services.
    if (qEnvironmentVariable("KOVRA_IN_NAMESPACE") != QLatin1String("1"))
        return false;
    if (run(QStringLiteral("avahi-daemon"), {QStringLiteral("-k")}) != 0)
        return false;
    // Wait for the old daemon to be gone (its pid file and socket go with it).
    for (int i = 0; i < 100 && QFile::exists(QStringLiteral("/run/avahi-daemon/pid")); ++i)
        QThread::msleep(50);
    if (run(QStringLiteral("avahi-daemon"),
            {QStringLiteral("-D"), QStringLiteral("--no-chroot"), QStringLiteral("--no-rlimits")})
        != 0)
        return false;
    // A successful start does not yet prove that clients are served, so a complete browse is the
    // readiness test: up to 100 tries, with 50 ms after each failure.
    for (int i = 0; i < 100; ++i) {
        if (run(QStringLiteral("avahi-browse"), {QStringLiteral("-at"), QStringLiteral("-p")}) == 0)
            return true;
        QThread::msleep(50);
    }
    return false;
}

}  // namespace kovra::test
