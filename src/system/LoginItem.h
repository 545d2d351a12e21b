#pragma once

namespace kovra {

// Whether the program starts when the user logs in. The system's store is the only copy: nothing else
// remembers the choice.
class LoginItem {
public:
    virtual ~LoginItem() = default;

    virtual bool isEnabled() const = 0;
    // Registers or unregisters the program; whether the system took the change.
    virtual bool setEnabled(bool enabled) = 0;
};

}  // namespace kovra
