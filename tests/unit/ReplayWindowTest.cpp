#include "link/ReplayWindow.h"

#include <gtest/gtest.h>

namespace kovra {
namespace {

TEST(ReplayWindowTest, PrunesByStampWhateverTheOrderOfArrival)
{
    ReplayWindow window;
    // Phones' clocks differ: stamps arrive out of order.
    window.insert("c", 3000);
    window.insert("a", 1000);
    window.insert("d", 9000);
    window.insert("b", 2000);
    window.insert("same", 2000);
    window.prune(122'000, 120'000);  // 2000 is exactly two minutes old: it goes, with everything older
    EXPECT_EQ(window, (ReplayWindow{{"c", 3000}, {"d", 9000}}));
    EXPECT_FALSE(window.contains("b"));
    EXPECT_TRUE(window.contains("c"));
    window.prune(-1e12, 120'000);  // a clock far behind keeps everything (stamps ahead stay)
    EXPECT_EQ(window.size(), 2);
    window.prune(1e12, 120'000);
    EXPECT_TRUE(window.isEmpty());
}

}  // namespace
}  // namespace kovra
