/*
 * Prepares what a history row shows. A long text is reduced to its two ends before white space is
 * collapsed, so the work stays bounded however much was copied.
 */
#include "core/ClipPreview.h"

#include "core/ClipboardHistory.h"

#include <QStringView>

namespace kovra {
namespace {

// The caller holds inSpace, so a run of white space can continue from one call into the next.
void appendCollapsed(QString& out, QStringView text, bool& inSpace)
{
    for (const QChar c : text) {
        if (c.isSpace()) {
            if (!inSpace)
                out += QLatin1Char(' ');
            inSpace = true;
        } else {
            out += c;
            inSpace = false;
        }
    }
}

// Never cut between the halves of a surrogate pair.
QStringView head(QStringView text, qsizetype count)
{
    // Needs count to be at most the text's size; previewLine() calls it only for longer texts. A
    // pair cut in two is dropped whole, leaving one character fewer.
    QStringView part = text.first(count);
    if (!part.isEmpty() && part.back().isHighSurrogate())
        part.chop(1);
    return part;
}

QStringView tail(QStringView text, qsizetype count)
{
    QStringView part = text.last(count);
    if (!part.isEmpty() && part.front().isLowSurrogate())
        part = part.sliced(1);
    return part;
}

}  // namespace

QString previewLine(const QString& text)
{
    const QStringView view(text);
    QString line;
    bool inSpace = false;
    // With 1000 characters per end, 2000 are still shown whole, while 2001 lose the one in the
    // middle.
    if (view.size() <= 2 * kPreviewEndCharacters) {
        line.reserve(view.size());
        appendCollapsed(line, view, inSpace);
        return line;
    }
    line.reserve(2 * kPreviewEndCharacters);
    appendCollapsed(line, head(view, kPreviewEndCharacters), inSpace);
    // The two ends never run together into one word: the elided middle lies between them.
    inSpace = false;
    appendCollapsed(line, tail(view, kPreviewEndCharacters), inSpace);
    return line;
}

bool isLinkText(const QString& text)
{
    return text.startsWith(QLatin1String("http://"), Qt::CaseSensitive)
        || text.startsWith(QLatin1String("https://"), Qt::CaseSensitive);
}

QString clipSymbol(const ClipItem& item)
{
    // Tested first, as image entries carry no text and would otherwise get the symbol for plain
    // text.
    if (item.isImage())
        return {};
    return isLinkText(item.text.value_or(QString())) ? QStringLiteral("link") : QStringLiteral("text.alignleft");
}

}  // namespace kovra
