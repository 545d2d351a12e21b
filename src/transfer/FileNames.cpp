#include "transfer/FileNames.h"

#include <QChar>
#include <QTextBoundaryFinder>

#include <fcntl.h>
#include <sys/stat.h>

namespace kovra::FileNames {

namespace {

constexpr qsizetype mostExtensionBytes = 20;
constexpr qsizetype mostBaseBytes = 180;

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

bool isRemoved(char32_t scalar)
{
    switch (QChar::category(scalar)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

// Drops control, format and separator characters. A lone surrogate cannot be written as UTF-8 and would
// turn into a different character on disk than in the question, so it goes as well.
QString withoutInvisibles(const QString& name)
{
    QString kept;
    kept.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (c.isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
            const char32_t scalar = QChar::surrogateToUcs4(c, name.at(i + 1));
            if (!isRemoved(scalar)) {
                kept.append(c);
                kept.append(name.at(i + 1));
            }
            ++i;
        } else if (!c.isSurrogate() && !isRemoved(c.unicode())) {
            kept.append(c);
        }
    }
    return kept;
}

// UTF-8 length of one UTF-16 unit of a string without lone surrogates: each half of a pair counts two.
int utf8Bytes(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80)
        return 1;
    if (u < 0x800)
        return 2;
    return c.isSurrogate() ? 2 : 3;
}

qsizetype utf8Length(const QString& text)
{
    qsizetype bytes = 0;
    for (QChar c : text)
        bytes += utf8Bytes(c);
    return bytes;
}

// The longest start of `text` of at most `limit` UTF-8 bytes that ends between two user-perceived
// characters. One pass: names from the phone can be megabytes long.
QString cutBetweenCharacters(const QString& text, qsizetype limit)
{
    if (utf8Length(text) <= limit)
        return text;
    // Every unit is at least one byte, so no cut lies beyond `limit` units; the boundaries before the end
    // of that start are the same as in the whole text. A pair is never taken by half: the finder would
    // count the half as a character of its own.
    qsizetype taken = limit + 1;
    if (taken < text.size() && text.at(taken - 1).isHighSurrogate())
        ++taken;
    const QString start = text.left(taken);
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, start);
    qsizetype lastFitting = 0;
    qsizetype bytes = 0;
    qsizetype counted = 0;
    for (qsizetype boundary = graphemes.toNextBoundary(); boundary > 0; boundary = graphemes.toNextBoundary()) {
        // Qt's tailoring for some scripts (Myanmar among them) also reports the middle of a pair that
        // follows them; a cut there would leave a lone surrogate.
        if (boundary < start.size() && start.at(boundary).isLowSurrogate())
            continue;
        for (; counted < boundary; ++counted)
            bytes += utf8Bytes(start.at(counted));
        if (bytes > limit)
            break;
        lastFitting = boundary;
    }
    return start.left(lastFitting);
}

}  // namespace

bool isUuidText(const QString& text)
{
    if (text.size() != 36)
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool isHyphenPlace = i == 8 || i == 13 || i == 18 || i == 23;
        if (isHyphenPlace ? text.at(i) != u'-' : !isHexDigit(text.at(i)))
            return false;
    }
    return true;
}

Split split(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0 || dot == name.size() - 1)
        return {name, std::nullopt};
    return {name.left(dot), name.mid(dot + 1)};
}

QString safeName(const QString& name)
{
    QString safe = withoutInvisibles(name);
    safe.replace(u'/', u'_');
    safe.replace(u':', u'_');
    safe.replace(u'\\', u'_');
    qsizetype leading = 0;
    while (leading < safe.size() && (safe.at(leading) == u'.' || safe.at(leading) == u' '))
        ++leading;
    safe.remove(0, leading);

    Split parts = split(safe);
    if (parts.extension && utf8Length(*parts.extension) > mostExtensionBytes)
        parts = {safe, std::nullopt};
    QString base = cutBetweenCharacters(parts.base, mostBaseBytes);
    if (base.isEmpty())
        base = QStringLiteral("file");
    return parts.extension ? base + u'.' + *parts.extension : base;
}

QString fatName(const QString& name)
{
    QString fat = name;
    for (QChar& c : fat) {
        if (QStringView(u"?*\"<>|").contains(c))
            c = u'_';
    }
    qsizetype end = fat.size();
    while (end > 0 && (fat.at(end - 1) == u'.' || fat.at(end - 1) == u' '))
        --end;
    fat.truncate(end);
    return fat.isEmpty() ? QStringLiteral("file") : fat;
}

QString numbered(const QString& name, qint64 k)
{
    if (k <= 1)
        return name;
    const Split parts = split(name);
    QString candidate = parts.base + u' ' + QString::number(k);
    if (parts.extension)
        candidate += u'.' + *parts.extension;
    return candidate;
}

QString freeName(int folderFd, const QString& name)
{
    for (qint64 k = 1;; ++k) {
        const QString candidate = numbered(name, k);
        struct stat entry {};
        if (fstatat(folderFd, candidate.toUtf8().constData(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
            return candidate;
    }
}

}  // namespace kovra::FileNames
