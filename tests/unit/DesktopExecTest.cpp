/*
 * Checks how single arguments become the Exec text of a desktop entry and how that text is read
 * back. The first test sends each argument through quoting, through the written line and back
 * through parsing, where it must come out unchanged. The second splits a line of several arguments
 * and lists texts that parsing must refuse.
 */
#include "system/DesktopExec.h"

#include <gtest/gtest.h>

namespace kovra {
namespace {

TEST(DesktopExecTest, QuotesEachArgumentByTheDesktopEntryRules)
{
    struct Case {
        const char* name;
        QString argument;
        QString quoted;  // as the Exec quoting gives it, before the value escapes
        QString line;    // as written in the file
    };
    // Two layers of escaping add up: the one backslash in /opt/a\b becomes two by the quoting and
    // four in the file. In the new line row, quoted holds a real line break and line holds a
    // backslash and an n.
    const Case cases[] = {
        {"plain path stays bare", "/usr/bin/kovra-monitor", "/usr/bin/kovra-monitor", "/usr/bin/kovra-monitor"},
        {"space", "/opt/My Apps/kovra", R"("/opt/My Apps/kovra")", R"("/opt/My Apps/kovra")"},
        {"double quote", R"(/opt/a"b/kovra)", R"("/opt/a\"b/kovra")", R"("/opt/a\\"b/kovra")"},
        {"single quote", "/opt/it's/kovra", R"("/opt/it's/kovra")", R"("/opt/it's/kovra")"},
        {"backslash needs four in the file", R"(/opt/a\b)", R"("/opt/a\\b")", R"("/opt/a\\\\b")"},
        {"dollar and backtick", "/opt/$x`y`", R"("/opt/\$x\`y\`")", R"("/opt/\\$x\\`y\\`")"},
        {"percent doubled when bare", "/opt/100%/k", "/opt/100%%/k", "/opt/100%%/k"},
        {"percent doubled in quotes", "/opt/50% off/k", R"("/opt/50%% off/k")", R"("/opt/50%% off/k")"},
        {"tilde and hash are reserved", "/opt/~#/k", R"("/opt/~#/k")", R"("/opt/~#/k")"},
        {"new line", "/opt/a\nb", "\"/opt/a\nb\"", R"("/opt/a\nb")"},
        {"empty argument", "", R"("")", R"("")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DesktopExec::quoteArgument(c.argument), c.quoted);
        EXPECT_EQ(DesktopExec::line({c.argument}), c.line);
        // Parsing starts from the expected text, not from the output of line, so an error shared
        // by both directions still shows.
        const std::optional<QStringList> parsed = DesktopExec::parse(c.line);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(*parsed, QStringList{c.argument});
    }
}

TEST(DesktopExecTest, ParsesSeveralArgumentsAndRejectsBrokenQuoting)
{
    EXPECT_EQ(DesktopExec::parse(R"(/usr/bin/x  --flag "two words")"),
              (QStringList{"/usr/bin/x", "--flag", "two words"}));
    EXPECT_EQ(DesktopExec::line({"/a b/x", "--y"}), R"("/a b/x" --y)");
    struct Case {
        const char* name;
        QString value;
    };
    // In the stray escape row the value escapes turn two backslashes into one, which leaves \a
    // inside the quotes, and that is no quoting escape.
    const Case broken[] = {
        {"unclosed quote", R"("/opt/a)"},
        {"field code", "/usr/bin/x %f"},
        {"bare reserved character", "/opt/a$b"},
        {"stray escape in quotes", R"("/opt/\\a")"},
        {"trailing backslash", "/opt/a\\"},
    };
    for (const Case& c : broken) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(DesktopExec::parse(c.value).has_value());
    }
}

}  // namespace
}  // namespace kovra
