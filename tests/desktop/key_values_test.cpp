#include "desktop/key_values.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "support/test_helpers.h"

namespace tulv::desktop {
namespace {

// "key=text" and "key{...}" pairs joined by ";", or "error".
std::string show_nodes(const VdfList& nodes) {
    std::string out;
    for (const auto& node : nodes) {
        if (!out.empty()) out += ";";
        if (const auto* text = std::get_if<std::string>(&node.value))
            out += node.key + "=" + *text;
        else
            out += node.key + "{" + show_nodes(std::get<VdfList>(node.value)) + "}";
    }
    return out;
}

std::string show_parse(std::string_view text) {
    auto parsed = parse_vdf(text);
    return parsed ? show_nodes(*parsed) : "error";
}

std::string nested(std::size_t levels) {
    std::string text;
    for (std::size_t i = 0; i < levels; ++i) text += "\"k\" { ";
    text += "\"leaf\" \"x\" ";
    for (std::size_t i = 0; i < levels; ++i) text += "} ";
    return text;
}

std::string nested_shown(std::size_t levels) {
    std::string text;
    for (std::size_t i = 0; i < levels; ++i) text += "k{";
    text += "leaf=x";
    for (std::size_t i = 0; i < levels; ++i) text += "}";
    return text;
}

TEST(KeyValues, ReadsTheGrammarAndRefusesTheRest) {
    struct Case {
        std::string_view label;
        std::string text;
        std::string want;
    };
    const Case cases[] = {
        {"pairs and a block", R"("a" "1" "b" { "c" "2" } "a" "3")", "a=1;b{c=2};a=3"},
        {"empty input", "", ""},
        {"comment with one slash", "/ a note \"x\" {\n\"a\" \"1\" // trailing\n", "a=1"},
        {"escapes", R"("k" "q\"b\\s\nn\tt\xz")", "k=q\"b\\s\nn\tt" "xz"},
        {"byte order mark and wide spaces", "\xEF\xBB\xBF\"a\"\u3000\"1\"\u00A0", "a=1"},
        {"64 levels", nested(64), nested_shown(64)},
        {"65 levels", nested(65), "error"},
        {"top-level close", R"("a" "1" })", "error"},
        {"unterminated quote", R"("a" "1)", "error"},
        {"backslash at the end", "\"a\" \"1\\", "error"},
        {"unclosed block", R"("a" { "b" "1")", "error"},
        {"block where a key belongs", R"({ "a" "1" })", "error"},
        {"key without value", R"("a")", "error"},
        {"bare word", R"(a "1")", "error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(show_parse(c.text), c.want);
    }
}

TEST(KeyValues, LookupFollowsFirstChildrenAndNumbersParseStrictly) {
    const auto nodes = parse_vdf(R"("AppState" { "appid" "620" "appid" "999" "name" "Portal 2"
        "stats" { "Playtime" "90" "Negative" "-5" "Spaced" " 7" "Block" { } "Huge" "18446744073709551616" } })");
    ASSERT_TRUE(nodes) << nodes.error();
    const auto text_at = [&](std::initializer_list<std::string_view> path) -> std::string {
        const std::vector<std::string_view> steps(path);
        const auto* value = vdf_lookup(*nodes, steps);
        if (!value) return "absent";
        const auto* text = std::get_if<std::string>(value);
        return text ? *text : "block";
    };
    EXPECT_EQ(text_at({"AppState", "appid"}), "620");
    EXPECT_EQ(text_at({"AppState", "stats"}), "block");
    EXPECT_EQ(text_at({"AppState", "Name"}), "absent");
    EXPECT_EQ(text_at({"AppState", "name", "deeper"}), "absent");
    EXPECT_EQ(text_at({}), "absent");

    const std::array<std::string_view, 2> stats_path = {"AppState", "stats"};
    const auto& stats = std::get<VdfList>(*vdf_lookup(*nodes, stats_path));
    struct Case {
        std::string_view key;
        std::uint64_t want;
    };
    const Case cases[] = {{"Playtime", 90}, {"Negative", 0}, {"Spaced", 0}, {"Block", 0}, {"Huge", 0}, {"Missing", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(vdf_number(stats, c.key), c.want);
    }
}

TEST(KeyValues, ReadsOnlyWholeUtf8Files) {
    const testing::TempDir dir;
    testing::write_file(dir / "good.vdf", R"("a" "1")");
    testing::write_file(dir / "latin1.vdf", "\"a\" \"caf\xE9\"");
    testing::write_file(dir / "broken.vdf", R"("a" { )");
    EXPECT_TRUE(read_vdf(dir / "good.vdf"));
    EXPECT_FALSE(read_vdf(dir / "latin1.vdf"));
    EXPECT_FALSE(read_vdf(dir / "broken.vdf"));
    EXPECT_FALSE(read_vdf(dir / "missing.vdf"));
}

}  // namespace
}  // namespace tulv::desktop
