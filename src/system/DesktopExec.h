#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The Exec key of a desktop entry: arguments quoted by the Desktop Entry rules, then written as a value of
// string type (whose own backslash escapes apply on top of the quoting).
namespace kovra::DesktopExec {

// One argument as the Exec key quotes it: left bare when it holds only safe characters, else in double
// quotes with `"`, `` ` ``, `$` and `\` backslash-escaped. A literal `%` is always doubled.
QString quoteArgument(const QString& argument);

// The value of an Exec key for these arguments, escaped for the file (`\` → `\\`, new line → `\n`, ...).
QString line(const QStringList& arguments);

// The arguments of an Exec value as read from a file; absent when the value breaks the quoting rules
// (an unclosed quote, a stray escape) or holds a field code.
std::optional<QStringList> parse(const QString& value);

}  // namespace kovra::DesktopExec
