#include "net/refresh.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "log/logger.h"
#include "net/gateway_env.h"
#include "support/test_helpers.h"

namespace tulv::net::refresh {
namespace {

using nlohmann::json;
using testing::FakeHttpClient;
using testing::FakeReply;
using testing::GatewayEnv;

const json kGlobal = {{"id", "global"}, {"url", "https://g.example"}, {"locales", json::array()}};
const json kCn = {{"id", "cn"}, {"url", "https://cn.example"}, {"locales", {"zh-cn", "zh"}}};
const json kEu = {{"id", "eu"}, {"url", "https://eu.example"}, {"locales", json::array()}};

class RefreshTest : public ::testing::Test {
protected:
    void SetUp() override {
        env.ship(json::array({kGlobal, kCn}));
        service_http = std::make_shared<FakeHttpClient>([this](const net::Request&) -> net::Outcome<FakeReply> {
            if (failure) return std::unexpected(*failure);
            return FakeReply{status, {}, {body}, std::nullopt, {}};
        });
        app = env.make_service(service_http, nullptr);
    }

    void refresh_with(const json& routes) {
        body = json{{"routes", routes}, {"other", 1}}.dump();
        env.run(refresh_route_table(app));
    }

    std::vector<std::string> active_ids() {
        auto locked = (*env.routes->load())->lock_ignoring_poison();
        std::vector<std::string> ids;
        for (const auto& r : locked->routes) ids.push_back(r.id);
        return ids;
    }

    std::string selected() { return routes::selected_route(*env.routes)->id; }
    std::filesystem::path saved_path() const { return env.dir / "config/gateway.local.json"; }

    GatewayEnv env;
    std::uint16_t status = 200;
    std::string body;
    std::optional<net::TransportFailure> failure;
    std::shared_ptr<FakeHttpClient> service_http;
    std::shared_ptr<net::ServiceContext> app;
};

TEST_F(RefreshTest, AdoptsTheServiceTableWithTheDefaultRouteFirst) {
    refresh_with(json::array({kEu, kCn, kGlobal}));
    EXPECT_EQ(active_ids(), (std::vector<std::string>{"global", "eu", "cn"}));
    EXPECT_EQ(selected(), "global");
    const auto saved = json::parse(testing::read_text(saved_path()));
    EXPECT_EQ(saved["origin"], "https://g.example");
    EXPECT_EQ(saved["routes"].size(), 3u);
    // The fetch: the selected route's table, unsigned, with its own limit.
    const auto sent = service_http->requests().at(0);
    EXPECT_EQ(sent.url, "https://g.example/api/routes");
    EXPECT_EQ(net::find_header(sent.headers, "authorization"), nullptr);
    EXPECT_EQ(sent.timeout, std::chrono::milliseconds(10'000));

    // The same table again changes nothing and saves nothing.
    std::filesystem::remove(saved_path());
    refresh_with(json::array({kGlobal, kEu, kCn}));
    EXPECT_FALSE(std::filesystem::exists(saved_path()));

    // Only the order of one route's locales differs: saved.
    auto reordered = kCn;
    reordered["locales"] = {"zh", "zh-cn"};
    refresh_with(json::array({kGlobal, kEu, reordered}));
    EXPECT_TRUE(std::filesystem::exists(saved_path()));
}

TEST_F(RefreshTest, SelectionIsKeptWhileItsRouteStays) {
    {
        auto locked = (*env.routes->load())->lock_ignoring_poison();
        locked->selected = "cn";
    }
    refresh_with(json::array({kCn, kGlobal}));
    EXPECT_EQ(selected(), "cn");
    refresh_with(json::array({kGlobal, kEu}));
    EXPECT_EQ(selected(), "global");
    EXPECT_EQ(json::parse(testing::read_text(saved_path()))["selected"], "global");
}

TEST_F(RefreshTest, UnusableAnswersAreLoggedAndChangeNothing) {
    struct Case {
        std::string name;
        std::uint16_t status;
        std::string body;
        std::optional<net::TransportFailure> failure;
        std::string want;
    };
    const Case cases[] = {
        {"503", 503, "", std::nullopt, "HTTP 503"},
        {"empty list", 200, R"({"routes":[]})", std::nullopt, "账号服务没有线路。"},
        {"not a list", 200, R"({"routes":{}})", std::nullopt, "线路表格式错误。"},
        {"not json", 200, "<html>", std::nullopt, "线路表格式错误。"},
        {"bad url", 200, R"({"routes":[{"id":"g","url":"https://g.example/x"}]})", std::nullopt,
         std::string(routes::kNotPlainOrigin)},
        {"no default", 200, R"({"routes":[{"id":"eu","url":"https://eu.example"}]})", std::nullopt,
         "线路表不含默认线路，已忽略。"},
        {"too large", 200, std::string(65'537, ' '), std::nullopt, "账号服务响应超过限制。"},
        {"no answer", 0, "", net::TransportFailure{{false, false, "https://g.example/api/routes"}, net::TransportError::other, "网络请求失败：Recv failure"},
         "网络请求失败：Recv failure"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        status = c.status;
        body = c.body;
        failure = c.failure;
        env.run(refresh_route_table(app));
        const auto lines = env.log_lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().at("event"), "gateway_routes_unavailable");
        EXPECT_EQ(lines.back().at("data"), (json{{"error", c.want}}));
        EXPECT_EQ(active_ids(), (std::vector<std::string>{"global", "cn"}));
        EXPECT_FALSE(std::filesystem::exists(saved_path()));
    }
}

// The player sees one sentence; the log keeps what the reader refused.
TEST_F(RefreshTest, AnUnreadableListKeepsTheReasonInTheLog) {
    struct Case { std::string body; std::string want; };
    const Case cases[] = {
        {R"({"routes":{}})", "route_list: routes: expected an array of objects"},
        {R"({"routes":[{"id":"g"}]})", "route_list: routes.url: missing"},
        {R"({"lines":[]})", "route_list: routes: missing"},
        {R"([])", "route_list: expected an object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        status = 200;
        body = c.body;
        const testing::ProcessLogTail tail;
        env.run(refresh_route_table(app));
        EXPECT_EQ(tail.unreadable_json(), std::vector<std::string>{c.want});
        EXPECT_EQ(active_ids(), (std::vector<std::string>{"global", "cn"}));
    }
}

}  // namespace
}  // namespace tulv::net::refresh
