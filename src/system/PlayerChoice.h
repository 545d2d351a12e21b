#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace kovra {

// What the reader knows of one player for choosing among them. The two moments are ordinals (larger =
// later), so the rule needs no clock.
struct PlayerActivity {
    QString name;
    bool isPlaying = false;
    qint64 playingSince = 0;  // when it last started playing
    qint64 lastActive = 0;    // when it last reported anything
};

// The player to show and command: the one that most recently started playing among those playing, else
// the most recently active. Equal moments go to the first name in order, so the answer does not depend
// on the order of the list. None for an empty list.
std::optional<qsizetype> choosePlayer(const QList<PlayerActivity>& players);

}  // namespace kovra
