/*
 * Checks that abbreviatingHome replaces the home folder with "~" at the start of a path and
 * otherwise returns the path unchanged. Each case passes the path and the home folder explicitly,
 * so the result does not depend on the account running the test.
 */
#include "core/HomePath.h"

#include <gtest/gtest.h>

namespace kovra {
namespace {

TEST(HomePathTest, OnlyALeadingHomeFolderBecomesTilde)
{
    struct Case {
        const char* name;
        QString path;
        QString home;
        QString shown;
    };
    // A match has to end at a folder boundary: "/home/alice" begins with "/home/al", but the next
    // character is "i" and not a slash, so it stays as it is. A slash at the end of the home
    // folder makes no difference, and "/" or an empty home abbreviates nothing.
    const Case cases[] = {
        {"notes under the data folder", "/home/al/.local/share/Quorvel/Notes.md", "/home/al",
         "~/.local/share/Quorvel/Notes.md"},
        {"cloud folder", "/home/al/Library/Mobile Documents/com~apple~CloudDocs/Quorvel/Notes.md", "/home/al",
         "~/Library/Mobile Documents/com~apple~CloudDocs/Quorvel/Notes.md"},
        {"another user whose name starts alike", "/home/alice/Notes.md", "/home/al", "/home/alice/Notes.md"},
        {"home further on in the path", "/srv/home/al/Notes.md", "/home/al", "/srv/home/al/Notes.md"},
        {"home repeated inside", "/home/al/home/al/Notes.md", "/home/al", "~/home/al/Notes.md"},
        {"outside the home folder", "/var/lib/Notes.md", "/home/al", "/var/lib/Notes.md"},
        {"home itself", "/home/al", "/home/al", "~"},
        {"home given with a trailing slash", "/home/al/Notes.md", "/home/al/", "~/Notes.md"},
        {"root as home changes nothing", "/etc/Notes.md", "/", "/etc/Notes.md"},
        {"no home", "/home/al/Notes.md", "", "/home/al/Notes.md"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(abbreviatingHome(c.path, c.home), c.shown);
    }
}

}  // namespace
}  // namespace kovra
