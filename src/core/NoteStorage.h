#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace kovra::NoteStorage {

// Notes larger than this are not read (kept aside instead when the note is next saved), so a stray
// huge file cannot fill memory.
inline constexpr qint64 kMaxFileBytes = 64LL * 1024 * 1024;

// The notes file: Quorvel/Notes.md in the iCloud Drive folder when one exists under the home folder,
// else in the application-support folder. Decided on first use and kept for the life of the process.
QString url();

// The same rule for the given folders, without remembering it.
QString locationFor(const QString& home, const QString& applicationSupportParent);

// The note in `path`: empty when there is no file; absent when a file is there but cannot be read as
// UTF-8 text (no permission, invalid bytes, a read error, too large).
std::optional<QString> read(const QString& path);

// Where an unreadable notes file is moved before a save replaces it: the file name followed by
// ".unreadable-" and the time in UTC, with " 2", " 3"… when that name is taken.
QString asideName(const QString& path, const QDateTime& now);

// Writes `text` to `path` as UTF-8, all or nothing, making the folder (owner-only) when missing. A file
// there that cannot be read is first moved aside so nothing the user wrote is ever replaced; when it
// cannot be moved, nothing is written. Whether the text was written.
bool save(const QString& path, const QString& text, const QDateTime& now);

}  // namespace kovra::NoteStorage
