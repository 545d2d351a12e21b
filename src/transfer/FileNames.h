#pragma once

#include <QString>

#include <optional>

// Names for files that arrive from the phone: which ids may become part of a file name, how a sent name
// is made safe, and how a name that is already taken gets a free one.
namespace kovra::FileNames {

// True for 36 characters in the hyphenated 8-4-4-4-12 hexadecimal form, letters in either case. Only such
// ids are ever put into a path, so an id can never name another folder.
bool isUuidText(const QString& text);

// A name from the phone made safe to save under: no control, format or line-separator characters, no
// path separators, no leading dots or spaces, an extension of at most 20 bytes, a base of at most 180
// bytes cut between whole characters, never empty.
QString safeName(const QString& name);

// A safe name as FAT and exFAT take it: ? * " < > | become "_" and trailing dots and spaces go, never
// leaving it empty. Those filesystems refuse such names, others keep them, so this is the second try.
QString fatName(const QString& name);

// A name split at its last ".": no extension when there is no "." or the name ends with it.
struct Split {
    QString base;
    std::optional<QString> extension;
};
Split split(const QString& name);

// The k-th choice for a name: the name itself for k = 1, else "base k.extension" ("photo 2.jpg").
QString numbered(const QString& name, qint64 k);

// The first of name, "name 2", "name 3", … that names nothing in the open folder `folderFd`. An entry of
// any kind counts, a dangling link included; a name that cannot even be looked up is returned as is, so
// the caller's create or move reports the real error.
QString freeName(int folderFd, const QString& name);

}  // namespace kovra::FileNames
