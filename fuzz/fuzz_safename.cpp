// File names from the phone: whatever comes in, what is saved under is one safe name.
#include "transfer/FileNames.h"

#include <QRegularExpression>

#include <cstddef>
#include <cstdint>

using namespace kovra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString name = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString safe = FileNames::safeName(name);
    if (safe.isEmpty() || safe.contains(QLatin1Char('/')) || safe.startsWith(QLatin1Char('.'))
        || safe.toUtf8().size() > 255 || QString::fromUtf8(safe.toUtf8()) != safe || FileNames::safeName(safe) != safe)
        __builtin_trap();
    // The second try on FAT: still a safe name, now one those filesystems take.
    static const QRegularExpression refusedOnFat(QStringLiteral("[?*\"<>|]"));
    const QString fat = FileNames::fatName(safe);
    if (fat.isEmpty() || fat.endsWith(QLatin1Char('.')) || fat.endsWith(QLatin1Char(' '))
        || fat.contains(refusedOnFat) || FileNames::safeName(fat) != fat
        || FileNames::fatName(fat) != fat)
        __builtin_trap();
    FileNames::split(safe);
    FileNames::numbered(safe, 7);
    return 0;
}
