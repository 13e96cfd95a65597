#include "plugins/commands.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/contexts.h"
#include "plugins/context.h"
#include "plugins/plugins_app.h"
#include "support/command_fixture.h"

namespace tulv::plugins {
namespace {

using testing::Commands;

// A plug-in whose command is found nowhere: its probe fails at once, no
// child is started.
std::string entry_json(std::string_view name, std::string_view extra = "") {
    return fmt::format(R"({{"name":"{}","command":"no-such-mcp-server"{}}})", name, extra);
}

std::string names(Commands& c) {
    std::string out;
    for (const auto& plugin : player_plugins(*c.f.app->contexts().plugins)) out += (out.empty() ? "" : " ") + plugin.name;
    return out;
}

std::string add(Commands& c, const std::vector<std::string>& entries) {
    std::string list;
    for (const auto& e : entries) list += (list.empty() ? "" : ",") + e;
    return c.answer("game", "plugins_add", R"({"plugins":[)" + list + "]}");
}

std::vector<std::string> numbered(int from, int count) {
    std::vector<std::string> entries;
    for (int i = from; i < from + count; ++i) entries.push_back(entry_json(fmt::format("p{}", i)));
    return entries;
}

TEST(PluginCommands, OnlyTheGameWindowManagesPlugIns) {
    Commands c;
    for (const auto* command : {"plugins_list", "plugins_claude_desktop"})
        EXPECT_EQ(c.answer("pet", command), "error: 这个窗口不能调用。") << command;
    EXPECT_EQ(c.answer("chat", "plugin_remove", R"({"name":"x"})"), "error: 这个窗口不能调用。");
    EXPECT_EQ(c.answer("game", "plugins_list"), "ok: []");
}

TEST(PluginCommands, ParseAnswersPlugInsInTheirStoredForm) {
    Commands c;
    EXPECT_EQ(c.answer("game", "plugins_parse", R"({"text":"{\"mcpServers\":{\"My.Server\":{\"command\":\" npx \"}}}"})"),
              R"(ok: [{"name":"my-server","command":"npx","args":[],"env":{},"enabled":true}])");
    EXPECT_EQ(c.answer("game", "plugins_parse", R"({"text":"[]"})"), "error: json_invalid");
    EXPECT_EQ(c.answer("game", "plugins_parse", R"({"text":"{}"})"), "error: none_found");
}

TEST(PluginCommands, AddNamesChecksAndCountsBeforeStoringAnything) {
    Commands c;
    EXPECT_EQ(add(c, numbered(0, 17)), "ok: null");
    // Stored plus offered may reach 20, not 21.
    EXPECT_EQ(add(c, numbered(17, 4)), "error: too_many_plugins");
    // One bad entry stores none of them.
    EXPECT_EQ(add(c, {entry_json("a"), entry_json("b", R"(,"env":{"A=B":"1"})")}), "error: env_invalid");
    EXPECT_EQ(player_plugins(*c.f.app->contexts().plugins).size(), 17u);
    // Names are made from the given ones and made unique; every one enabled.
    EXPECT_EQ(add(c, {entry_json("P0", R"(,"enabled":false)"), entry_json("My Tool"), entry_json("my tool")}),
              "ok: null");
    const auto stored = player_plugins(*c.f.app->contexts().plugins);
    ASSERT_EQ(stored.size(), 20u);
    EXPECT_EQ(stored[17].name, "p0-2");
    EXPECT_TRUE(stored[17].enabled);
    EXPECT_EQ(stored[18].name, "my-tool");
    EXPECT_EQ(stored[19].name, "my-tool-2");
    // Nothing offered: the settings are written as they are.
    EXPECT_EQ(add(c, {}), "ok: null");
}

TEST(PluginCommands, SaveKeepsNamesUniqueAndTheListWithinTwenty) {
    Commands c;
    const auto save = [&c](std::string_view original, std::string_view plugin) {
        return c.answer("game", "plugin_save", fmt::format(R"({{"original":{},"plugin":{}}})", original, plugin));
    };
    struct Step {
        std::string original;
        std::string plugin;
        std::string want;
        std::string names;
    };
    const Step steps[] = {
        {"null", entry_json("a"), "ok: null", "a"},
        {"null", entry_json("b"), "ok: null", "a b"},
        {"null", entry_json("a"), "error: name_taken", "a b"},
        {R"("a")", entry_json("b"), "error: name_taken", "a b"},
        {R"("a")", entry_json("a", R"(,"args":["-v"])"), "ok: null", "a b"},
        {R"("a")", entry_json("c"), "ok: null", "c b"},
        {"null", entry_json("Bad"), "error: name_invalid", "c b"},
        {"null", R"({"name":"d","command":"  "})", "error: command_invalid", "c b"},
        {"null", entry_json("d", R"(,"env":{"":"x"})"), "error: env_invalid", "c b"},
        {"null", R"({"name":"d"})", "error: invalid args", "c b"},
    };
    for (const auto& s : steps) {
        const auto answer = save(s.original, s.plugin);
        EXPECT_EQ(answer.substr(0, s.want.size()), s.want) << s.plugin << " " << answer;
        EXPECT_EQ(names(c), s.names) << s.plugin;
    }
    // The renamed one's old outcome is gone; the new name is being probed or
    // already failed.
    EXPECT_FALSE(c.f.app->plugins()->status_of("a"));
    EXPECT_TRUE(c.f.app->plugins()->status_of("c"));

    EXPECT_EQ(add(c, numbered(0, 18)), "ok: null");
    EXPECT_EQ(save("null", entry_json("x")), "error: too_many_plugins");
    // An edit of a name not stored appends without that count: the settings
    // check refuses the 21st.
    EXPECT_EQ(save(R"("gone")", entry_json("x")), "error: 插件最多 20 个。");
    EXPECT_EQ(player_plugins(*c.f.app->contexts().plugins).size(), 20u);
}

TEST(PluginCommands, ToggleAndRemoveFollowTheRegistry) {
    Commands c;
    ASSERT_EQ(add(c, {entry_json("a"), entry_json("b")}), "ok: null");
    EXPECT_EQ(c.answer("game", "plugin_toggle", R"({"name":"a","enabled":false})"), "ok: null");
    EXPECT_FALSE(c.f.app->plugins()->status_of("a"));
    EXPECT_FALSE(player_plugins(*c.f.app->contexts().plugins)[0].enabled);
    EXPECT_EQ(c.answer("game", "plugin_remove", R"({"name":"b"})"), "ok: null");
    EXPECT_FALSE(c.f.app->plugins()->status_of("b"));
    EXPECT_EQ(names(c), "a");
    // Names not stored are no error.
    EXPECT_EQ(c.answer("game", "plugin_toggle", R"({"name":"zz","enabled":true})"), "ok: null");
    EXPECT_EQ(c.answer("game", "plugin_remove", R"({"name":"zz"})"), "ok: null");
    EXPECT_EQ(nlohmann::json::parse(c.answer("game", "plugins_list").substr(4))[0]["state"], "off");
}

}  // namespace
}  // namespace tulv::plugins
