#pragma once

#include "system/LoginItem.h"

#include <QList>

namespace kovra::test {

// Launch at login without touching the user's autostart folder: records each request and answers as told.
class FakeLoginItem : public LoginItem {
public:
    bool enabled = false;
    bool refuses = false;
    QList<bool> requests;

    bool isEnabled() const override { return enabled; }
    bool setEnabled(bool value) override
    {
        requests << value;
        if (refuses)
            return false;
        enabled = value;
        return true;
    }
};

}  // namespace kovra::test
