/*
 * Converts between an argument list and an Exec value through two nested layers of escaping.
 * Writing quotes each argument, joins them with spaces and then escapes the whole string; parse
 * undoes the layers in the opposite order. For example, the argument a$b is quoted as "a\$b" and
 * written to the file as "a\\$b". The order matters because the outer layer also doubles the
 * backslashes that quoting added.
 */
#include "system/DesktopExec.h"

#include <algorithm>
#include <utility>

namespace kovra::DesktopExec {

namespace {

// Characters that force an argument into quotes.
bool isReserved(QChar c)
{
    // The percent sign is not listed because doubling it works without quotes.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    return reserved.contains(c);
}

// Inside double quotes these four must be backslash-escaped.
bool needsEscapeInQuotes(QChar c)
{
    return c == u'"' || c == u'`' || c == u'$' || c == u'\\';
}

// The string-type escapes of a desktop entry value.
QString escapeValue(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        switch (c.unicode()) {
        case u'\\': out += QStringLiteral("\\\\"); break;
        case u'\n': out += QStringLiteral("\\n"); break;
        case u'\t': out += QStringLiteral("\\t"); break;
        case u'\r': out += QStringLiteral("\\r"); break;
        default: out += c;
        }
    }
    return out;
}

// Undoes escapeValue and also reads \s as a space, which the writer never produces. Since unknown
// escapes stay whole, \\$ and \$ both reach the quoting layer as \$.
std::optional<QString> unescapeValue(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != u'\\') {
            out += c;
            continue;
        }
        // Steps onto the escaped character; a backslash that ends the value has none, so the whole
        // value is refused.
        if (++i == value.size())
            return std::nullopt;
        switch (value.at(i).unicode()) {
        case u's': out += u' '; break;
        case u'n': out += u'\n'; break;
        case u't': out += u'\t'; break;
        case u'r': out += u'\r'; break;
        case u'\\': out += u'\\'; break;
        // Other escapes belong to the Exec quoting below; keep them for it.
        default: out += u'\\'; out += value.at(i);
        }
    }
    return out;
}

}  // namespace

QString quoteArgument(const QString& argument)
{
    // An empty argument must become "" or it would leave only a space in the joined line and be
    // lost on reading.
    const bool needsQuotes = argument.isEmpty() || std::any_of(argument.begin(), argument.end(), isReserved);
    QString out;
    if (needsQuotes)
        out += u'"';
    for (QChar c : argument) {
        if (needsQuotes && needsEscapeInQuotes(c))
            out += u'\\';
        out += c;
        if (c == u'%')
            out += u'%';
    }
    if (needsQuotes)
        out += u'"';
    return out;
}

QString line(const QStringList& arguments)
{
    QStringList quoted;
    quoted.reserve(arguments.size());
    for (const QString& argument : arguments)
        quoted.append(quoteArgument(argument));
    return escapeValue(quoted.join(u' '));
}

// Walks the text with two flags. inArgument is kept apart from current so that "" still counts as
// an argument, while runs of spaces add none: a, two spaces and "" give the list a and an empty
// string.
std::optional<QStringList> parse(const QString& value)
{
    const std::optional<QString> unescaped = unescapeValue(value);
    if (!unescaped)
        return std::nullopt;
    const QString& text = *unescaped;
    QStringList arguments;
    QString current;
    bool inArgument = false;
    bool inQuotes = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (inQuotes) {
            if (c == u'"') {
                inQuotes = false;
            } else if (c == u'\\') {
                // The increment consumes the escaped character, so an escaped quote does not close
                // the quoted part.
                if (++i == text.size() || !needsEscapeInQuotes(text.at(i)))
                    return std::nullopt;
                current += text.at(i);
            } else if (c == u'%') {
                if (++i == text.size() || text.at(i) != u'%')
                    return std::nullopt;
                current += u'%';
            } else {
                current += c;
            }
            continue;
        }
        if (c == u' ') {
            if (inArgument)
                arguments.append(std::exchange(current, QString()));
            inArgument = false;
            continue;
        }
        // Set before the character is examined, so an opening quote alone starts an argument.
        // Closing a quote does not end one: a"b c"d is the single argument ab cd.
        inArgument = true;
        if (c == u'"') {
            inQuotes = true;
        } else if (c == u'%') {
            // A field code (%f, %u, ...) stands for something the launcher fills in; only %% is literal.
            if (++i == text.size() || text.at(i) != u'%')
                return std::nullopt;
            current += u'%';
        } else if (isReserved(c)) {
            return std::nullopt;
        } else {
            current += c;
        }
    }
    if (inQuotes)
        return std::nullopt;
    // The last argument has no space after it to store it. Empty text gives an empty list, not a
    // failure.
    if (inArgument)
        arguments.append(current);
    return arguments;
}

}  // namespace kovra::DesktopExec
