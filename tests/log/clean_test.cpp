#include "log/clean.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/json.h"

namespace tulv::log {
namespace {

using nlohmann::json;

std::string cleaned(const json& value, int level = 1) { return json_io::write_compact(clean_log_value(value, level)); }

TEST(LogClean, HidesValuesUnderSecretKeys) {
    struct Case { std::string key; bool hidden; };
    const Case cases[] = {
        {"Authorization", true}, {"api_key", true}, {"X-Api-Key", true}, {"x-api-key", true},
        {"Set-Cookie", true}, {"access_token", true}, {"imageBase64", true}, {"frame_jpeg", true},
        {"password", true}, {"secret", true},
        // Names ending in a secret word are secrets too.
        {"sessionToken", true}, {"client_secret", true}, {"db-password", true}, {"passphrase", true},
        // Counters and plurals only name such things.
        {"tokens", false}, {"tokenCount", false}, {"refresh_tokens", false}, {"secretsCount", false},
        {"keyboard", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        for (const json& value : {json("Bearer abc"), json::object({{"a", 1}}), json::array({1}), json(5), json()}) {
            const json out = clean_log_value(json{{c.key, value}}, 1);
            if (c.hidden) {
                EXPECT_EQ(out.at(c.key), "[已隐藏]");
            } else {
                EXPECT_NE(out.at(c.key), "[已隐藏]");
            }
        }
    }
}

TEST(LogClean, CleansStringsPieceByPiece) {
    struct Case { std::string in; std::string out; };
    const Case cases[] = {
        {"Authorization: Bearer abc.def more words", "Authorization: Bearer [已隐藏] more words"},
        {"use key", "use key"},  // "key" as the last word changes nothing
        {"key  secret", "key [已隐藏] secret"},  // the white-space piece after "key" is the one hidden
        {"KEY abc", "KEY [已隐藏]"},
        {"see https://user:pw@Example.COM:443/a/b?token=1#frag now",
         "see https://example.com/a/b now"},
        {"http://example.com", "http://example.com/"},
        {"http://example.com:8080/x?y", "http://example.com:8080/x"},
        {"(https://example.com/?q=1)", "(https://example.com/?q=1)"},  // parenthesis: not a URL
        {"wss://example.com/?q=1 ftp://a/b?c", "wss://example.com/?q=1 ftp://a/b?c"},
        {"https://example.com/路径?token=x", "https://example.com/%E8%B7%AF%E5%BE%84"},
        {"img data:image/png;base64,AAAA end", "img [图片数据已省略] end"},
        {"img DATA:image/png;base64,AAAA", "img DATA:image/png;base64,AAAA"},
        {"a\tb\n\nc   d", "a\tb\n\nc   d"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(clean_log_value(json(c.in), 1), json(c.out));
    }
}

// The media server's token is the first path segment of its addresses: out
// of every logged address, alone, inside text or a path without the address.
TEST(LogClean, HidesTheMediaTokenInEveryAddress) {
    const std::string t = "0123456789abcdef0123456789ABCDEF";
    struct Case { std::string in; std::string out; };
    const Case cases[] = {
        {"http://127.0.0.1:41234/" + t + "/stream/characters/rain/idle.mp4?v=2",
         "http://127.0.0.1:41234/[已隐藏]/stream/characters/rain/idle.mp4"},
        {"http://127.0.0.1:41234/" + t + "/asset/%2Ftmp%2Fa.mp4", "http://127.0.0.1:41234/[已隐藏]/asset//tmp/a.mp4"},
        {"http://LOCALHOST:9/" + t, "http://localhost:9/[已隐藏]"},
        {"http://[::1]:9/" + t + "?x", "http://[::1]:9/[已隐藏]"},
        {"http://u:p@127.0.0.2/" + t + "/stream/a", "http://127.0.0.2/[已隐藏]/stream/a"},
        // Inside other text, where the address is not a piece of its own.
        {"src=\"http://127.0.0.1:41234/" + t + "/stream/a\")", "src=\"http://127.0.0.1:41234/[已隐藏]/stream/a\")"},
        {"GET /" + t + "/stream/a failed", "GET /[已隐藏]/stream/a failed"},
        {"/" + t + "/asset/x", "/[已隐藏]/asset/x"},
        {"a http://127.0.0.1:1/" + t + "/stream/x b http://127.0.0.1:1/" + t + "/asset/y",
         "a http://127.0.0.1:1/[已隐藏]/stream/x b http://127.0.0.1:1/[已隐藏]/asset/y"},
        // Other hosts and other segments keep their paths: object ids and
        // digests are not the token.
        {"https://example.com/" + t + "/stream/a", "https://example.com/" + t + "/stream/a"},
        {"http://127.0.0.1:1/media/" + t, "http://127.0.0.1:1/media/" + t},
        {"http://127.0.0.1:1/" + t + "0/stream/a", "http://127.0.0.1:1/" + t + "0/stream/a"},
        {"http://127.0.0.1:1/" + t.substr(1) + "/stream/a", "http://127.0.0.1:1/" + t.substr(1) + "/stream/a"},
        {"/" + t + "/other", "/" + t + "/other"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(clean_log_value(json(c.in), 1), json(c.out));
    }
    // In a record as the page logs a source it asks for.
    const json record = {{"source", "http://127.0.0.1:41234/" + t + "/stream/a"}};
    EXPECT_EQ(cleaned(json(record.dump())), R"({"source":"http://127.0.0.1:41234/[已隐藏]/stream/a"})");
}

TEST(LogClean, ReadsJsonInsideStrings) {
    EXPECT_EQ(cleaned(json(R"({"password":"p","n":1})")), R"({"n":1,"password":"[已隐藏]"})");
    EXPECT_EQ(cleaned(json(" [] ")), "[]");
    EXPECT_EQ(cleaned(json("42")), R"("42")");
    EXPECT_EQ(cleaned(json(R"("quoted")")), R"("\"quoted\"")");
    // What the parser skips before a bracket still makes a structure.
    EXPECT_EQ(cleaned(json("\xEF\xBB\xBF\n\t{\"token\":\"t\"}")), R"({"token":"[已隐藏]"})");
    EXPECT_EQ(cleaned(json("see [1]")), R"("see [1]")");
}

TEST(LogClean, CutsLongStringsAtScalarBoundaries) {
    std::string exact;
    for (int i = 0; i < 24'000; ++i) exact += "字";
    EXPECT_EQ(clean_log_value(json(exact), 1), json(exact));
    const json cut = clean_log_value(json(exact + "多"), 1);
    EXPECT_EQ(cut.get<std::string>(), exact + "…[已截断]");
}

std::string fmt_key(int i) {
    std::string digits = std::to_string(i);
    return "k" + std::string(3 - digits.size(), '0') + digits;
}

TEST(LogClean, KeepsTheFirstHundredItems) {
    json array = json::array();
    json object = json::object();
    for (int i = 0; i < 150; ++i) {
        array.push_back(i);
        object[fmt_key(i)] = i;
    }
    const json out_array = clean_log_value(array, 1);
    ASSERT_EQ(out_array.size(), 100u);
    EXPECT_EQ(out_array.back(), 99);
    const json out_object = clean_log_value(object, 1);
    ASSERT_EQ(out_object.size(), 100u);
    EXPECT_EQ(out_object.begin().key(), "k000");
    EXPECT_EQ((--out_object.end()).key(), "k099");
}

json nest(int depth, json leaf) {
    for (int i = 0; i < depth; ++i) leaf = json{{"n", std::move(leaf)}};
    return leaf;
}

json at_depth(json value, int depth) {
    for (int i = 0; i < depth; ++i) value = value.at("n");
    return value;
}

TEST(LogClean, ReplacesValuesNestedTooDeep) {
    // "data" stands at level 1: eleven names below it reach level 12, twelve reach 13.
    EXPECT_EQ(at_depth(clean_log_value(nest(11, json(7)), 1), 11), 7);
    EXPECT_EQ(at_depth(clean_log_value(nest(12, json(7)), 1), 12), "[嵌套已截断]");
    // A string at level 12 holding an object becomes that object at level 13.
    EXPECT_EQ(at_depth(clean_log_value(nest(11, json(R"({"a":1})")), 1), 11), "[嵌套已截断]");
    // The key test comes before the level limit.
    const json deep = clean_log_value(nest(11, json{{"token", "t"}, {"other", 1}}), 1);
    EXPECT_EQ(at_depth(deep, 11).at("token"), "[已隐藏]");
    EXPECT_EQ(at_depth(deep, 11).at("other"), "[嵌套已截断]");
}

}  // namespace
}  // namespace tulv::log
