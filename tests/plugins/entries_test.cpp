#include "plugins/entries.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "support/test_helpers.h"

namespace tulv::plugins {
namespace {

// "name:command[args]{env}" per plug-in, or the error code.
std::string parsed(std::string_view text) {
    const auto found = parse_mcp_servers(text);
    if (!found) return found.error();
    std::vector<std::string> out;
    for (const auto& p : *found) {
        std::vector<std::string> env;
        for (const auto& [k, v] : p.env) env.push_back(k + "=" + v);
        out.push_back(fmt::format("{}:{}[{}]{{{}}}{}", p.name, p.command, fmt::join(p.args, ","), fmt::join(env, ","),
                                  p.enabled ? "" : " off"));
    }
    return fmt::format("{}", fmt::join(out, " "));
}

TEST(ParseMcpServers, ReadsEachShapeOfConfiguration) {
    struct Case {
        std::string_view text;
        std::string_view want;
    };
    const Case cases[] = {
        // The server map under mcpServers, keys in byte order ("B" < "a").
        {R"({"mcpServers":{"a":{"command":"x"},"B":{"command":"y"}}})", "b:y[]{} a:x[]{}"},
        // One server object, around white space; its own members other than
        // the three are ignored.
        {" \n{\"command\":\" npx \",\"args\":[\"-y\"],\"type\":\"stdio\"}\t", "plugin:npx[-y]{}"},
        // Neither: the object's own keys are the servers.
        {R"({"fs":{"command":"mcp-fs","env":{"HOME":"/h","N":1}},"note":"text"})", "fs:mcp-fs[]{HOME=/h}"},
        // Arguments: only strings, in order, the empty one kept.
        {R"({"s":{"command":"c","args":[1,"a",null,""]}})", "s:c[a,]{}"},
        {R"({"s":{"command":"c","args":"a b","env":["X"]}})", "s:c[]{}"},
        // A server whose command is blank or no string is skipped.
        {R"({"s":{"command":"   "},"t":{"command":["c"]},"u":{"command":"ok"}})", "u:ok[]{}"},
        // Two keys that give the same name.
        {R"({"mcpServers":{"My.Server":{"command":"a"},"my server":{"command":"b"}}})",
         "my-server:a[]{} my-server-2:b[]{}"},
        // A repeated key counts with its later value.
        {R"({"s":{"command":"first"},"s":{"command":"second"}})", "s:second[]{}"},
        // mcpServers that is not an object: the top object is the map.
        {R"({"mcpServers":[],"x":{"command":"c"}})", "x:c[]{}"},
        {R"({})", "none_found"},
        {R"({"mcpServers":{}})", "none_found"},
        {R"({"mcpServers":{"s":"c"}})", "none_found"},
        {"[]", "json_invalid"},
        {R"("text")", "json_invalid"},
        {"", "json_invalid"},
        {R"({"s":{"command":"c"})", "json_invalid"},
        {R"({"s":{"command":"c"}} trailing)", "json_invalid"},
    };
    for (const auto& c : cases) EXPECT_EQ(parsed(c.text), c.want) << c.text;
}

TEST(PluginSlug, MakesNamesOfAnyText) {
    struct Case {
        std::string text;
        std::string want;
    };
    const std::string long_key(45, 'k');
    const Case cases[] = {
        {" GitHub Tools ", "github-tools"},
        {"My.Server", "my-server"},
        {"--x--", "x"},
        {"a__b", "a__b"},
        {"文件系统", "plugin"},
        {"", "plugin"},
        {"数据 base", "base"},
        // Runs are not merged; a cut may leave a "-" at the end.
        {"a  b", "a--b"},
        {std::string(39, 'a') + " b", std::string(39, 'a') + "-"},
        {long_key, std::string(40, 'k')},
        // Lower case that becomes ASCII: the Kelvin sign, the dotted capital I.
        {"\u212Aey", "key"},
        {"\u0130d", "i-d"},
    };
    for (const auto& c : cases) EXPECT_EQ(plugin_slug(c.text), c.want) << c.text;
}

TEST(UniquePluginName, AddsTheFirstFreeSuffixWithinFortyCharacters) {
    const std::string forty(40, 'n');
    struct Case {
        std::string base;
        std::set<std::string> taken;
        std::string want;
    };
    const Case cases[] = {
        {"fs", {}, "fs"},
        {"fs", {"fs"}, "fs-2"},
        {"fs", {"fs", "fs-2", "fs-3"}, "fs-4"},
        {forty, {forty}, std::string(38, 'n') + "-2"},
        {forty, {forty, std::string(38, 'n') + "-2"}, std::string(38, 'n') + "-3"},
    };
    for (const auto& c : cases) EXPECT_EQ(unique_plugin_name(c.base, c.taken), c.want) << c.base;
    // Ten and more take one character more off the base.
    std::set<std::string> taken = {forty};
    for (int n = 2; n <= 9; ++n) taken.insert(std::string(38, 'n') + "-" + std::to_string(n));
    EXPECT_EQ(unique_plugin_name(forty, taken), std::string(37, 'n') + "-10");
}

TEST(ClaudeDesktopImport, FindsTheConfigurationAndReadsItsServers) {
    using Vars = std::map<std::string, std::string, std::less<>>;
    const auto path_with = [](Vars vars) {
        return claude_desktop_config_path([&vars](std::string_view name) -> std::optional<std::string> {
            const auto found = vars.find(name);
            if (found == vars.end()) return std::nullopt;
            return found->second;
        });
    };
    EXPECT_EQ(path_with({{"XDG_CONFIG_HOME", "/x"}, {"HOME", "/h"}}), "/x/Claude/claude_desktop_config.json");
    EXPECT_EQ(path_with({{"XDG_CONFIG_HOME", "rel"}, {"HOME", "/h"}}), "/h/.config/Claude/claude_desktop_config.json");
    EXPECT_EQ(path_with({{"HOME", "/h"}}), "/h/.config/Claude/claude_desktop_config.json");
    EXPECT_EQ(path_with({}), std::nullopt);

    testing::TempDir dir;
    const auto file = dir.path() / "claude_desktop_config.json";
    EXPECT_EQ(read_claude_desktop_plugins(std::nullopt).error(), "none_found");
    EXPECT_EQ(read_claude_desktop_plugins(file).error(), "none_found");
    testing::write_file(file, R"({"mcpServers":{"fs":{"command":"mcp-fs"}}})");
    const auto found = read_claude_desktop_plugins(file);
    ASSERT_TRUE(found) << found.error();
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ((*found)[0].name, "fs");
    testing::write_file(file, "{\"fs\":{\"command\":\"\xff\"}}");
    EXPECT_EQ(read_claude_desktop_plugins(file).error(), "none_found");
}

}  // namespace
}  // namespace tulv::plugins
