/*
 * Runs a table of player lists through choosePlayer() and compares the name at the returned index.
 * Each list is then tried in reverse, so a tie has to be settled by the players' data and not by
 * their position.
 */
#include "system/PlayerChoice.h"

#include <gtest/gtest.h>

namespace kovra {
namespace {

TEST(PlayerChoiceTest, PrefersTheLatestToStartPlayingElseTheLatestActive)
{
    // A player is its name, whether it plays, when it started and when it was last active. In the
    // fourth row a started at 5 and b at 2, so a wins although b was active later, at 8 against 6.
    struct Case {
        const char* name;
        QList<PlayerActivity> players;
        std::optional<QString> chosen;
    } cases[] = {
        {"no players", {}, std::nullopt},
        {"one paused player", {{"a", false, 0, 3}}, QString("a")},
        {"the playing one over a more recently active paused one",
         {{"a", false, 1, 9}, {"b", true, 2, 3}}, QString("b")},
        {"of two playing, the one that started last",
         {{"a", true, 5, 6}, {"b", true, 2, 8}}, QString("a")},
        {"none playing: the latest active", {{"a", false, 7, 2}, {"b", false, 1, 4}}, QString("b")},
        {"equal moments: the first name", {{"z", true, 3, 3}, {"m", true, 3, 3}}, QString("m")},
        {"an old start does not beat a newer one from a player active since",
         {{"old", true, 1, 50}, {"new", true, 40, 41}}, QString("new")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<qsizetype> index = choosePlayer(c.players);
        ASSERT_EQ(index.has_value(), c.chosen.has_value());
        if (index) {
            EXPECT_EQ(c.players[*index].name, *c.chosen);
        }
        // The answer does not depend on the order of the list.
        QList<PlayerActivity> reversed(c.players.rbegin(), c.players.rend());
        // This index points into the reversed list, so names are compared, not numbers.
        const std::optional<qsizetype> again = choosePlayer(reversed);
        if (again) {
            EXPECT_EQ(reversed[*again].name, *c.chosen);
        }
    }
}

}  // namespace
}  // namespace kovra
