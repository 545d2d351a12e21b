/*
 * Maps each media command to the helper's input word; a value outside the enum gives an empty
 * array.
 */
#include "system/MediaRemote.h"

namespace kovra {

QByteArray MediaRemote::helperWord(Command command)
{
    switch (command) {
    case Command::toggle: return QByteArrayLiteral("toggle");
    case Command::next: return QByteArrayLiteral("next");
    case Command::previous: return QByteArrayLiteral("prev");
    }
    return {};
}

}  // namespace kovra
