#pragma once

#include <QString>

namespace kovra {

// `path` with the home folder at its start written as "~" ("/home/al/Notes.md" → "~/Notes.md"). Only a
// whole leading folder counts: with home /home/al, /home/alice stays as it is, and so does a path that
// merely contains the home folder further on.
QString abbreviatingHome(const QString& path, const QString& home);

}  // namespace kovra
