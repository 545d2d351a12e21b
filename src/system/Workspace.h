#pragma once

#include <QString>

namespace kovra {

// The desktop's handling of files: opening them with the user's applications and showing them in the file
// manager. Main thread only; neither call waits for the application it starts.
class Workspace {
public:
    virtual ~Workspace() = default;

    // Opens the file or folder with the user's default application for it; false when there is nothing at
    // the path or no application could be started.
    virtual bool open(const QString& path) = 0;

    // Shows the file or folder selected in a file-manager window; where no file manager takes the request,
    // opens the folder that holds it instead.
    virtual void reveal(const QString& path) = 0;
};

}  // namespace kovra
