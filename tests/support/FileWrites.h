#pragma once

#include <QString>

namespace kovra::test {

// Counts the times a file is written, as the kernel reports them (inotify on its folder): a write in
// place closes the file, a safe save links or renames a new file to its name; each is one write.
class FileWrites {
public:
    explicit FileWrites(const QString& filePath);
    ~FileWrites();
    FileWrites(const FileWrites&) = delete;
    FileWrites& operator=(const FileWrites&) = delete;

    // Writes seen since this was made.
    int count();

private:
    QString m_name;
    int m_fd = -1;
    int m_count = 0;
    bool m_createdOpen = false;
};

}  // namespace kovra::test
