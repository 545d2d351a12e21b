#pragma once

#include "link/IncomingPrompt.h"
#include "ui/tabs/TransfersView.h"

#include <QString>

#include <functional>

namespace kovra {

class DesktopAnimations;
class LiveTransferBoard;
class Thumbnails;
class Workspace;

// What the notch's controls do beyond setting the model.
struct NotchViewActions {
    std::function<void()> openSettings;
    std::function<void()> openPairing;
    std::function<void()> quit;
    // The user's answer to the question on screen: that question and whether to accept it.
    std::function<void(const IncomingPrompt& prompt, bool accept)> decide;
    // Accept the question on screen into a folder the user picks first.
    std::function<void(const IncomingPrompt& prompt)> saveElsewhere;
    TransfersView::Cancel cancelTransfer;
    // The running transfers the transfer mode lists; may be null.
    const LiveTransferBoard* transfers = nullptr;
    // Opens and reveals the shelf's files; may be null (nothing happens then).
    Workspace* workspace = nullptr;
    // Makes the shelf's thumbnails; may be null (the files' icons show then).
    Thumbnails* thumbnails = nullptr;
    // Whether the desktop asks for less motion; may be null (the session's own then).
    DesktopAnimations* desktopAnimations = nullptr;
};

}  // namespace kovra
