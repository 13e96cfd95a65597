#include "net/routes.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "net/gateway_env.h"
#include "support/test_helpers.h"

namespace tulv::net::routes {
namespace {

using nlohmann::json;
using testing::GatewayEnv;

std::string show_list(const Result<std::vector<Route>>& list) {
    if (!list) return "error: " + list.error();
    std::string out;
    for (const auto& r : *list) {
        out += r.id + "=" + r.url + "[";
        for (const auto& l : r.locales) out += l + ";";
        out += "] ";
    }
    return out;
}

TEST(CheckRoutes, NormalisesOrRefuses) {
    const std::string plain = "error: " + std::string(kNotPlainOrigin);
    struct Case {
        std::vector<Route> in;
        std::string want;
    };
    const Case cases[] = {
        {{}, "error: 账号服务没有线路。"},
        {{{"a", "https://a.example//", {" ZH-CN ", "En"}}}, "a=https://a.example[zh-cn;en;] "},
        {{{"a", "HTTPS://A.Example:8443", {}}}, "a=HTTPS://A.Example:8443[] "},
        {{{"a", "https://a.example/api", {}}}, plain},
        {{{"a", "https://a.example?", {}}}, plain},
        {{{"a", "https://a.example#", {}}}, plain},
        {{{"a", "https://user@a.example", {}}}, plain},
        {{{"a", "https://:pw@a.example", {}}}, plain},
        {{{"a", "ftp://a.example", {}}}, plain},
        {{{"a", "mailto:x@a.example", {}}}, plain},
        {{{"a", "not a url", {}}}, "error: 线路地址无效：not a url"},
        {{{"a", "https://a.example:99999", {}}}, "error: 线路地址无效：https://a.example:99999"},
        // Plain HTTP only for this machine.
        {{{"a", "http://a.example", {}}}, "error: " + std::string(kHttpsOnly)},
        {{{"a", "http://127.0.0.2:8080", {}}, {"b", "http://[::1]:9", {}}, {"c", "http://LocalHost", {}}},
         "a=http://127.0.0.2:8080[] b=http://[::1]:9[] c=http://LocalHost[] "},
        {{{"a", "https://a.example", {}}, {"a", "https://b.example", {}}}, "error: 账号服务的线路编号重复或为空。"},
        {{{"a", "https://a.example", {}}, {"A", "https://b.example", {}}}, "a=https://a.example[] A=https://b.example[] "},
        {{{"", "https://a.example", {}}}, "error: 账号服务的线路编号重复或为空。"},
        // The first failing URL decides; ids come after every URL passed.
        {{{"", "https://a.example/x", {}}, {"b", "nope", {}}}, plain},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(show_list(check_routes(c.in)), c.want);
    }
}

TEST(RouteTable, LoadFailuresGiveTheirTexts) {
    struct Case {
        std::optional<std::string> file;
        std::string want;
    };
    const Case cases[] = {
        {std::nullopt, "无法读取 config/service.json：No such file or directory"},
        {"\xEF\xBB\xBF{\"routes\":[{\"id\":\"a\",\"url\":\"https://a.example\"}]}", "账号服务配置格式错误。"},
        {R"({"routes":[{"id":"a","url":"https://a.example"}]} x)", "账号服务配置格式错误。"},
        {R"({"routes":[{"id":"a","id":"b","url":"https://a.example"}]})", "账号服务配置格式错误。"},
        {R"({"routes":[{"id":"a"}]})", "账号服务配置格式错误。"},
        {R"({"routes":[{"id":"a","url":"https://a.example","locales":"zh"}]})", "账号服务配置格式错误。"},
        {R"({"routes":[]})", "请在 config/service.json 填写有效的账号服务线路：账号服务没有线路。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        GatewayEnv env;
        std::filesystem::create_directories(env.dir / "config");
        if (c.file) testing::write_file(env.dir / "config/service.json", *c.file);
        auto loaded = env.routes->load();
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error(), c.want);
    }
}

TEST(RouteTable, SavedChoiceRoundTrip) {
    GatewayEnv env;
    env.ship(json::array({{{"id", "global"}, {"url", "https://api.example/"}, {"extra", 1}},
                          {{"id", "cn"}, {"url", "https://cn.example"}, {"locales", {"ZH-cn"}}}}));
    {
        State* state = *env.routes->load();
        auto [path, saved] = [&] {
            auto locked = state->lock_ignoring_poison();
            locked->selected = "cn";
            return save_route_choice(*locked);
        }();
        EXPECT_EQ(path, env.dir / "config/gateway.local.json");
        ASSERT_TRUE(write_saved_routes(path, saved));
        EXPECT_EQ(testing::read_text(path),
                  R"({"origin":"https://api.example","routes":[{"id":"global","url":"https://api.example","locales":[]},)"
                  R"({"id":"cn","url":"https://cn.example","locales":["zh-cn"]}],"selected":"cn"})");
    }
    RouteTable next_start(env.dir.path());
    auto route = selected_route(next_start);
    ASSERT_TRUE(route);
    EXPECT_EQ(route->id, "cn");
    EXPECT_EQ(*is_route_url(next_start, "https://cn.example"), true);
    EXPECT_EQ(*is_route_url(next_start, "https://cn.example/"), false);
}

// A failed load leaves nothing behind; a table that loaded keeps what it
// read until the next start, and a table of another folder is its own.
TEST(RouteTable, LoadsOnceAndOnlyItsOwnFolder) {
    auto selected_id = [](RouteTable& table) {
        auto route = selected_route(table);
        return route ? route->id : "error: " + route.error();
    };
    GatewayEnv env;
    EXPECT_EQ(selected_id(*env.routes), "error: 无法读取 config/service.json：No such file or directory");
    env.ship(json::array({{{"id", "a"}, {"url", "https://a.example"}}}));
    EXPECT_EQ(selected_id(*env.routes), "a");
    env.ship(json::array({{{"id", "b"}, {"url", "https://b.example"}}}));
    EXPECT_EQ(selected_id(*env.routes), "a");
    RouteTable next_start(env.dir.path());
    EXPECT_EQ(selected_id(next_start), "b");

    GatewayEnv other;
    other.ship(json::array({{{"id", "c"}, {"url", "https://c.example"}}}));
    EXPECT_EQ(selected_id(*other.routes), "c");
    EXPECT_EQ(selected_id(*env.routes), "a");
}

TEST(RouteTable, UnusableSavedCopiesAreIgnored) {
    const std::string shipped_url = "https://api.example";
    struct Case {
        std::string name;
        std::string saved;
        std::string want_selected;
    };
    const Case cases[] = {
        {"other origin", R"({"origin":"https://old.example","routes":[{"id":"x","url":"https://api.example"}],"selected":"x"})", "global"},
        {"origin with a slash", R"({"origin":"https://api.example/","routes":[{"id":"x","url":"https://api.example"}],"selected":"x"})", "global"},
        {"other first url", R"({"origin":"https://api.example","routes":[{"id":"x","url":"https://b.example"},{"id":"y","url":"https://api.example"}],"selected":"y"})", "global"},
        {"no selected", R"({"origin":"https://api.example","routes":[{"id":"x","url":"https://api.example"}]})", "global"},
        {"broken json", R"({"origin":)", "global"},
        {"unknown selection", R"({"origin":"https://api.example","routes":[{"id":"x","url":"https://api.example/"},{"id":"y","url":"https://y.example"}],"selected":"z"})", "x"},
        {"good", R"({"origin":"https://api.example","routes":[{"id":"x","url":"https://api.example"},{"id":"y","url":"https://y.example"}],"selected":"y"})", "y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GatewayEnv env;
        env.ship(json::array({{{"id", "global"}, {"url", shipped_url + "/"}}}));
        testing::write_file(env.dir / "config/gateway.local.json", c.saved);
        auto route = selected_route(*env.routes);
        ASSERT_TRUE(route) << route.error();
        EXPECT_EQ(route->id, c.want_selected);
        // Loading never rewrites the player's copy.
        EXPECT_EQ(testing::read_text(env.dir / "config/gateway.local.json"), c.saved);
    }
}

TEST(RouteTable, ShippedFileIsValid) {
    GatewayEnv env;
    std::filesystem::create_directories(env.dir / "config");
    std::filesystem::copy_file(testing::source_tree() / "config/service.json", env.dir / "config/service.json");
    auto route = selected_route(*env.routes);
    ASSERT_TRUE(route) << route.error();
    EXPECT_FALSE(std::filesystem::exists(env.dir / "config/gateway.local.json"));
}

TEST(RouteTable, RouteOfUrlNeedsASlashAfterTheBase) {
    EXPECT_TRUE(route_of_url("https://a.example", "https://a.example/api/x"));
    EXPECT_FALSE(route_of_url("https://a.example", "https://a.example.evil/api"));
    EXPECT_FALSE(route_of_url("https://a.example", "https://a.example"));
}

// A name that only begins like a loopback address is another machine:
// plain http to it would leave this computer.
TEST(RouteTable, LoopbackUrlsAreThoseWhoseWholeHostIsLoopback) {
    const std::pair<const char*, bool> cases[] = {
        {"http://127.0.0.1:8443/api/x", true},
        {"http://127.9.9.9/", true},
        {"http://[::1]:9/x", true},
        {"http://LocalHost/x", true},
        {"http://127.0.0.1", true},
        {"http://127.0.0.1.example/x", false},
        {"http://127.0.0.1.example", false},
        {"http://127.0.0.1.nip.io:8080/x", false},
        {"http://localhost.example/x", false},
        {"http://media.example/x", false},
        {"not a url", false},
    };
    for (const auto& [url, loopback] : cases) EXPECT_EQ(is_loopback_url(url), loopback) << url;
}

}  // namespace
}  // namespace tulv::net::routes
