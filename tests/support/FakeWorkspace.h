#pragma once

#include "system/Workspace.h"

#include <QStringList>

namespace kovra::test {

// Records what the views ask of the desktop; unit tests have no file manager or applications to start.
class FakeWorkspace : public Workspace {
public:
    bool open(const QString& path) override
    {
        opened << path;
        return openSucceeds;
    }
    void reveal(const QString& path) override { revealed << path; }

    QStringList opened;
    QStringList revealed;
    bool openSucceeds = true;
};

}  // namespace kovra::test
