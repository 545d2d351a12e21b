#pragma once

#include "link/LinkProtocol.h"

#include <QList>
#include <QString>

#include <optional>

namespace kovra {

// The question the notch asks for the phone: may it pair (with the code to compare), or may it send these
// files. A prompt with a pairing code is a pairing question whatever its files hold.
struct IncomingPrompt {
    QString batch;  // batch id of a file offer, or the session id of a pairing request
    QList<LinkProtocol::Offer> files;
    std::optional<QString> pairCode;

    bool isPairing() const { return pairCode.has_value(); }
    QString title() const;
    QString summary() const;

    friend bool operator==(const IncomingPrompt&, const IncomingPrompt&) = default;
};

}  // namespace kovra
