/*
 * Checks the JSON that describes a file and the JSON that lists file ids, in both directions.
 * Writing leaves out what is not set; reading takes a document whole or gives no value, rather
 * than a half-filled manifest. Round trips show that the two sides agree, and tables of
 * hand-written JSON pin down what reading refuses.
 */
#include "link/CloudJson.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace kovra {
namespace {

using Manifest = CloudFiles::Manifest;

TEST(CloudJsonTest, MacManifestHasNoBatchOrCountKeys)
{
    const Manifest manifest{QStringLiteral("notes.txt"), 1'200'001, 3, 1734480000123.0, std::nullopt, std::nullopt};
    const QJsonObject object = QJsonDocument::fromJson(CloudJson::toJson(manifest)).object();
    // keys() comes back sorted, so the order here says nothing about the order written. An unset
    // batch or count is left out, not written as null.
    EXPECT_EQ(object.keys(), (QStringList{"chunks", "name", "size", "ts"}));
    EXPECT_EQ(CloudJson::manifestFromJson(CloudJson::toJson(manifest)), manifest);
}

TEST(CloudJsonTest, ManifestWithBatchAndCountReadsBackEqual)
{
    // Covers what the manifest above does not: a letter outside ASCII, a size of zero and a
    // fractional ts.
    const Manifest manifest{QStringLiteral("ph\u00f6to.jpg"), 0, 1, 1.5, QStringLiteral("B-1"), 2};
    EXPECT_EQ(CloudJson::manifestFromJson(CloudJson::toJson(manifest)), manifest);
}

TEST(CloudJsonTest, ManifestReadingIsStrict)
{
    struct Case {
        const char* name;
        const char* json;
        std::optional<Manifest> expected;
    };
    const Manifest plain{"a", 5, 1, 7, std::nullopt, std::nullopt};
    // The four required keys must be there with the right type; nothing is converted, so "5" and
    // 5.5 are no size. batch and count may be missing or null, which means the same, but a wrong
    // type in either refuses the whole manifest. 1e30 is a whole number but does not fit in 64
    // bits.
    const Case cases[] = {
        {"plain", R"({"name":"a","size":5,"chunks":1,"ts":7})", plain},
        {"unknown keys ignored", R"({"name":"a","size":5,"chunks":1,"ts":7,"mime":"x","v":[1]})", plain},
        {"null optionals", R"({"name":"a","size":5,"chunks":1,"ts":7,"batch":null,"count":null})", plain},
        {"fractional ts", R"({"name":"a","size":5,"chunks":1,"ts":7.25})", Manifest{"a", 5, 1, 7.25, {}, {}}},
        {"batch and count", R"({"name":"a","size":5,"chunks":1,"ts":7,"batch":"b","count":3})",
         Manifest{"a", 5, 1, 7, QStringLiteral("b"), 3}},
        {"name missing", R"({"size":5,"chunks":1,"ts":7})", std::nullopt},
        {"name a number", R"({"name":1,"size":5,"chunks":1,"ts":7})", std::nullopt},
        {"fractional size", R"({"name":"a","size":5.5,"chunks":1,"ts":7})", std::nullopt},
        {"size as text", R"({"name":"a","size":"5","chunks":1,"ts":7})", std::nullopt},
        {"size past 64 bits", R"({"name":"a","size":1e30,"chunks":1,"ts":7})", std::nullopt},
        {"chunks missing", R"({"name":"a","size":5,"ts":7})", std::nullopt},
        {"ts missing", R"({"name":"a","size":5,"chunks":1})", std::nullopt},
        {"ts as text", R"({"name":"a","size":5,"chunks":1,"ts":"7"})", std::nullopt},
        {"batch a number", R"({"name":"a","size":5,"chunks":1,"ts":7,"batch":2})", std::nullopt},
        {"fractional count", R"({"name":"a","size":5,"chunks":1,"ts":7,"count":1.5})", std::nullopt},
        {"an array", R"([{"name":"a","size":5,"chunks":1,"ts":7}])", std::nullopt},
        {"not JSON", "name=a", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CloudJson::manifestFromJson(QByteArray(c.json)), c.expected);
    }
}

TEST(CloudJsonTest, ListingReadingIsStrict)
{
    struct Case {
        const char* name;
        const char* json;
        std::optional<QStringList> expected;
    };
    // An empty list is a valid answer and differs from no value, which means the JSON was not
    // usable. One entry that is not text refuses the whole list, not just that entry.
    const Case cases[] = {
        {"two ids", R"({"files":["a","b"]})", QStringList{"a", "b"}},
        {"empty", R"({"files":[]})", QStringList{}},
        {"other keys ignored", R"({"files":["a"],"more":true})", QStringList{"a"}},
        {"files missing", R"({"ids":["a"]})", std::nullopt},
        {"files null", R"({"files":null})", std::nullopt},
        {"a number in the list", R"({"files":["a",1]})", std::nullopt},
        {"files an object", R"({"files":{"a":1}})", std::nullopt},
        {"not an object", R"(["a"])", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CloudJson::listingFromJson(QByteArray(c.json)), c.expected);
    }
    EXPECT_EQ(CloudJson::listingFromJson(CloudJson::listingToJson({"x", "y"})), (QStringList{"x", "y"}));
}

}  // namespace
}  // namespace kovra
