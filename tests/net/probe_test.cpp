#include "net/probe.h"

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "net/gateway_env.h"

namespace tulv::net::probe {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::FakeHttpClient;
using testing::FakeReply;
using testing::GatewayEnv;

Median ms(int n) { return std::chrono::milliseconds(n); }
constexpr Median kFailed = std::nullopt;

TEST(ProbeRules, MedianOfThreeSamples) {
    struct Case {
        std::vector<Median> samples;
        Median want;
    };
    const Case cases[] = {
        {{ms(30), ms(10), ms(20)}, ms(20)},
        {{ms(40), kFailed, ms(60)}, ms(60)},
        {{kFailed, ms(50), kFailed}, kFailed},
        {{kFailed, kFailed, kFailed}, kFailed},
    };
    for (const auto& c : cases) EXPECT_EQ(median_of(c.samples), c.want);
}

TEST(ProbeRules, LocaleCandidatesAndChoice) {
    const std::vector<routes::Route> list = {
        {"global", "https://g", {"zh-cn"}}, {"zh", "https://zh", {"zh"}}, {"zhcn", "https://zhcn", {"zh-cn"}}, {"en", "https://en", {"en"}}};
    EXPECT_EQ(locale_routes(list, "zh-cn"), (std::vector<std::size_t>{1, 2}));
    EXPECT_EQ(locale_routes(list, "zh"), (std::vector<std::size_t>{1}));
    EXPECT_EQ(locale_routes(list, "english"), (std::vector<std::size_t>{}));
    EXPECT_EQ(locale_routes(list, "zh-cn-x"), (std::vector<std::size_t>{1, 2}));

    struct Case {
        std::string name;
        std::vector<std::size_t> candidates;
        std::vector<Median> medians;
        std::optional<std::size_t> want;
    };
    const Case cases[] = {
        {"exactly 0.85", {1}, {ms(100), ms(85)}, 1},
        {"0.86", {1}, {ms(100), ms(86)}, 0},
        {"equal medians: first wins", {1, 2}, {ms(100), ms(50), ms(50)}, 1},
        {"smallest qualifying", {1, 2}, {ms(100), ms(80), ms(50)}, 2},
        {"non-candidate faster is ignored", {1}, {ms(100), ms(90), ms(10)}, 0},
        {"default silent: fastest of all", {1}, {kFailed, ms(90), ms(10)}, 2},
        {"nothing answers", {1}, {kFailed, kFailed}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(choose_route(c.candidates, c.medians), c.want);
    }
    EXPECT_EQ(route_latency_log({{"b", "", {}}, {"a", "", {}}}, {ms(12), kFailed}), (json{{"a", nullptr}, {"b", 12}}));
}

// Routes "global" (default), "cn" (zh-cn) and "eu" (no locale); each
// route's samples take the scripted times, in turn.
class ProbeTest : public ::testing::Test {
protected:
    void SetUp() override {
        env.ship(json::array({{{"id", "global"}, {"url", "https://g.example"}},
                              {{"id", "cn"}, {"url", "https://cn.example"}, {"locales", {"zh-CN"}}},
                              {{"id", "eu"}, {"url", "https://eu.example"}}}));
        probe_http = std::make_shared<FakeHttpClient>(
            [this](const net::Request& r) -> net::Outcome<FakeReply> {
                if (on_request) on_request();
                const auto host = r.url.substr(8, r.url.find('.') - 8);
                auto& list = delays[host];
                const Median sample = list.empty() ? kFailed : list[used[host]++ % list.size()];
                if (!sample) return std::unexpected(testing::connect_failure(r.url));
                FakeReply reply;
                reply.delay = *sample;
                return reply;
            },
            env.clock);
        app = env.make_service(nullptr, probe_http);
    }

    void set_state(std::optional<std::string> locale, std::string selected = "global") {
        auto state = *env.routes->load();
        auto locked = state->lock_ignoring_poison();
        locked->probe_locale = std::move(locale);
        locked->selected = std::move(selected);
    }

    std::string selected() { return routes::selected_route(*env.routes)->id; }

    GatewayEnv env;
    std::map<std::string, std::vector<Median>> delays;
    std::map<std::string, std::size_t> used;
    std::function<void()> on_request;
    std::shared_ptr<FakeHttpClient> probe_http;
    std::shared_ptr<net::ServiceContext> app;
};

TEST_F(ProbeTest, ALocaleRouteTakesOverOnlyWhenClearlyFaster) {
    struct Case {
        Median cn;
        std::string want;
    };
    const Case cases[] = {{ms(85), "cn"}, {ms(86), "global"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        delays = {{"g", {ms(100)}}, {"cn", {c.cn}}, {"eu", {ms(1)}}};
        set_state("zh-cn");
        env.run(probe_and_select(app, false));
        EXPECT_EQ(selected(), c.want);
        EXPECT_EQ(probe_http->count() % 9, 0u);
    }
    const auto line = env.find_log("gateway_route_selected");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->at("data"), (json{{"from", "global"}, {"locale", "zh-cn"},
                                     {"medianMs", {{"cn", 85}, {"eu", 1}, {"global", 100}}}, {"to", "cn"}}));
    // The second pass kept the default: no second event, no second save.
    ASSERT_EQ(env.events.size(), 1u);
    EXPECT_EQ(env.events[0].second, (json{{"id", "cn"}, {"url", "https://cn.example"}}));
    EXPECT_EQ(json::parse(testing::read_text(env.dir / "config/gateway.local.json"))["selected"], "cn");
    EXPECT_EQ(env.find_log("gateway_route_kept")->at("data").at("route"), "global");
}

TEST_F(ProbeTest, NoMeasurementWithoutLocaleOrCandidates) {
    set_state(std::nullopt);
    env.run(probe_and_select(app, false));
    EXPECT_EQ(probe_http->count(), 0u);
    EXPECT_TRUE(env.log_events().empty());

    // A locale no route serves, another route selected: back to the default, unmeasured.
    set_state("fr", "eu");
    env.run(probe_and_select(app, false));
    EXPECT_EQ(probe_http->count(), 0u);
    EXPECT_EQ(selected(), "global");
    const auto line = env.find_log("gateway_route_selected");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->at("data").at("medianMs"), json::object());
    EXPECT_EQ(env.events.size(), 1u);

    // Already on the default: only kept.
    env.run(probe_and_select(app, false));
    EXPECT_EQ(env.find_log("gateway_route_kept")->at("data"),
              (json{{"locale", "fr"}, {"medianMs", json::object()}, {"route", "global"}}));
    EXPECT_EQ(env.events.size(), 1u);
}

TEST_F(ProbeTest, ForcedProbeWithASilentDefaultTakesTheFastestRoute) {
    delays = {{"g", {kFailed, kFailed, ms(5)}}, {"cn", {}}, {"eu", {ms(40), kFailed, ms(60)}}};
    set_state(std::nullopt);
    env.run(probe_and_select(app, true));
    EXPECT_EQ(probe_http->count(), 9u);
    EXPECT_EQ(selected(), "eu");
    EXPECT_EQ(env.find_log("gateway_route_selected")->at("data"),
              (json{{"from", "global"}, {"locale", ""}, {"medianMs", {{"cn", nullptr}, {"eu", 60}, {"global", nullptr}}},
                    {"to", "eu"}}));

    delays = {{"g", {}}, {"cn", {}}, {"eu", {}}};
    env.run(probe_and_select(app, true));
    EXPECT_EQ(env.find_log("gateway_route_kept")->at("data").at("route"), nullptr);
    EXPECT_EQ(selected(), "eu");
}

TEST_F(ProbeTest, StartsDuringAPassFoldIntoOneRepeatThatKeepsForce) {
    delays = {{"g", {ms(100)}}, {"cn", {ms(50)}}, {"eu", {ms(10)}}};
    set_state("fr");
    bool started = false;
    on_request = [this, &started] {
        if (started) return;
        started = true;
        // Two more starts while the first pass measures, one unforced.
        asio::co_spawn(env.io, probe_and_select(app, false), [](std::exception_ptr) {});
        asio::co_spawn(env.io, probe_and_select(app, false), [](std::exception_ptr) {});
    };
    env.run(probe_and_select(app, true));
    // Both passes measured: the repeat kept `force` from the first start.
    EXPECT_EQ(probe_http->count(), 18u);
    int decisions = 0;
    for (const auto& e : env.log_events()) decisions += e == "gateway_route_kept" || e == "gateway_route_selected";
    EXPECT_EQ(decisions, 1);
    auto locked = (*env.routes->load())->lock_ignoring_poison();
    EXPECT_FALSE(locked->probing);
    EXPECT_FALSE(locked->probe_again);
}

TEST_F(ProbeTest, AFailedSaveIsLoggedFirstAndTheSwitchStands) {
    std::filesystem::create_directories(env.dir / "config/gateway.local.json/blocked");
    delays = {{"g", {ms(100)}}, {"cn", {ms(10)}}, {"eu", {ms(10)}}};
    set_state("zh-cn");
    env.run(probe_and_select(app, false));
    EXPECT_EQ(selected(), "cn");
    const auto events = env.log_events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], "gateway_routes_save_failed");
    EXPECT_EQ(events[1], "gateway_route_selected");
    EXPECT_EQ(env.events.size(), 1u);
}

TEST_F(ProbeTest, LocaleChangeStartsAProbeOnlyWhenItChanges) {
    delays = {{"g", {ms(100)}}, {"cn", {ms(10)}}, {"eu", {ms(10)}}};
    set_player_locale(app, "  ZH-cn ");
    env.io.restart();
    env.io.run();
    EXPECT_EQ(selected(), "cn");
    const auto sent = probe_http->count();
    set_player_locale(app, "zh-CN");
    env.io.restart();
    env.io.run();
    EXPECT_EQ(probe_http->count(), sent);
}

}  // namespace
}  // namespace tulv::net::probe
