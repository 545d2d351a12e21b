/*
 * Picks a player in one pass, keeping the index of the best seen so far.
 */
#include "system/PlayerChoice.h"

#include <tuple>

namespace kovra {

std::optional<qsizetype> choosePlayer(const QList<PlayerActivity>& players)
{
    std::optional<qsizetype> best;
    // Playing compares first, so a player playing since 3 beats a paused one last active at 9.
    const auto rank = [](const PlayerActivity& p) {
        return std::make_tuple(p.isPlaying, p.isPlaying ? p.playingSince : p.lastActive);
    };
    for (qsizetype i = 0; i < players.size(); ++i) {
        if (!best) {
            best = i;
            continue;
        }
        const auto mine = rank(players[i]);
        const auto theirs = rank(players[*best]);
        if (mine > theirs || (mine == theirs && players[i].name < players[*best].name))
            best = i;
    }
    return best;
}

}  // namespace kovra
