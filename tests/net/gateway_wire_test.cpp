// The send pipeline and the typed call over real sockets: the curl client
// against the development service.
#include "net/gateway.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <nlohmann/json.hpp>

#include "base/ids.h"
#include "net/gateway_env.h"
#include "net/refresh.h"
#include "log/logger.h"
#include "log/trace_ids.h"
#include "net/request_signature.h"
#include "net/service_call.h"
#include "support/dev_service.h"

namespace tulv::net::gateway {
namespace {

using net::service_call::ServiceError;
using net::service_call::ServiceOutcome;
using testing::DevReply;
using testing::DevService;
using namespace std::chrono_literals;
using nlohmann::json;

std::string show(const ServiceOutcome& outcome) {
    if (outcome) return "ok: " + outcome->dump();
    switch (outcome.error().kind) {
        case ServiceError::rejected: return "rejected: " + outcome.error().text;
        case ServiceError::unreachable: return "unreachable: " + outcome.error().text;
        case ServiceError::unavailable: return "unavailable: " + outcome.error().text;
    }
    return "?";
}

// The recipe computed here, apart from the program's signer.
std::string expected_signature(const std::string& text) {
    constexpr std::string_view hex = TULV_SIGNING_KEY_HEX;
    unsigned char key[32];
    for (int i = 0; i < 32; ++i) key[i] = static_cast<unsigned char>(std::stoi(std::string(hex.substr(2 * i, 2)), nullptr, 16));
    unsigned char digest[32];
    unsigned int n = 0;
    HMAC(EVP_sha256(), key, 32, reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest, &n);
    char out[65];
    for (int i = 0; i < 32; ++i) std::snprintf(out + 2 * i, 3, "%02x", digest[i]);
    return std::string(out, 64);
}

std::uint16_t dead_port() {
    asio::io_context io;
    asio::ip::tcp::acceptor probe(io, {asio::ip::make_address("127.0.0.1"), 0});
    return probe.local_endpoint().port();
}

class GatewayNetTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto started = DevService::start({});
        ASSERT_TRUE(started) << started.error();
        service = std::move(*started);
        http = *net::make_client(env.io.get_executor(), net::service_client_config());
        probe_http = *net::make_client(env.io.get_executor(), net::probe_client_config());
        env.ship(json::array({{{"id", "dev"}, {"url", service->url()}}}));
        env.sign_in = SavedSignIn{service->url(), "tok-1"};
    }

    ServiceOutcome call(std::string path, std::optional<json> body = std::nullopt,
                        std::optional<std::string> key = std::nullopt, net::Method method = net::Method::get) {
        return env.run(net::service_call::service_call(app, method, std::move(path), std::move(body), std::move(key)));
    }

    std::string selected_route_id() {
        auto route = routes::selected_route(*env.routes);
        return route ? route->id : route.error();
    }

    testing::GatewayEnv env;
    std::unique_ptr<DevService> service;
    std::shared_ptr<net::Client> http;
    std::shared_ptr<net::Client> probe_http;
    std::shared_ptr<ServiceContext> app;
};

TEST_F(GatewayNetTest, SignsBearerRequestsByTheRecipe) {
    app = env.make_service(http, probe_http);
    service->route("POST", "/api/things", [](const testing::DevRequest& r) { return DevReply::json(200, {{"body", r.body}}); });
    const auto got = call("/api/things?b=2&a=%20x", json{{"z", 1}, {"a", "é"}}, std::nullopt, net::Method::post);
    ASSERT_EQ(show(got), R"(ok: {"body":"{\"a\":\"é\",\"z\":1}"})");

    const auto seen = service->requests();
    ASSERT_EQ(seen.size(), 1u);
    const auto& r = seen[0];
    ASSERT_NE(r.header("x-tulv-time"), nullptr);
    const std::string time = *r.header("x-tulv-time");
    EXPECT_NEAR(std::stoll(time), net::request_signature::unix_seconds_now(), 5);
    EXPECT_EQ(*r.header("x-tulv-client"), "desktop/0.1.28");
    EXPECT_EQ(*r.header("x-tulv-sign"), expected_signature("POST\n/api/things\nb=2&a=%20x\n" + time + "\ntok-1"));
    EXPECT_EQ(*r.header("authorization"), "Bearer tok-1");
    EXPECT_EQ(*r.header("content-type"), "application/json");
    EXPECT_EQ(r.header("x-request-id")->size(), 36u);
}

TEST_F(GatewayNetTest, RequestIdsMadeInOneMillisecondArriveInTheOrderOfSending) {
    app = env.make_service(http, probe_http);
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    app->ids = std::make_shared<IdMaker>([now] { return static_cast<std::uint64_t>(now); });
    service->route("GET", "/api/ordered", [](const testing::DevRequest&) { return DevReply::json(200, json::object()); });
    for (int i = 0; i < 12; ++i) ASSERT_EQ(show(call("/api/ordered")), "ok: {}");
    const auto seen = service->requests();
    ASSERT_EQ(seen.size(), 12u);
    for (std::size_t i = 1; i < seen.size(); ++i) {
        const std::string before = *seen[i - 1].header("x-request-id");
        const std::string after = *seen[i].header("x-request-id");
        EXPECT_EQ(after.substr(0, 13), before.substr(0, 13)) << "one millisecond";
        EXPECT_LT(before, after);
    }
}

TEST_F(GatewayNetTest, ExpiredSignatureAdoptsTheServiceClockAndResendsOnce) {
    app = env.make_service(http, probe_http);
    service->set_clock_offset(1000);
    service->route("GET", "/api/clock", [](const testing::DevRequest&) { return DevReply::json(200, {{"ok", true}}); });
    EXPECT_EQ(show(call("/api/clock", std::nullopt, "key-clock")), R"(ok: {"ok":true})");
    EXPECT_EQ(service->count("GET", "/api/clock"), 2u);
    EXPECT_NEAR(app->memory->signing_offset.load(), 1000, 3);
    const auto seen = service->requests();
    EXPECT_EQ(*seen[0].header("x-request-id"), "key-clock");
    EXPECT_EQ(*seen[1].header("x-request-id"), "key-clock");
    EXPECT_EQ(*seen[1].header("idempotency-key"), "key-clock");
    EXPECT_TRUE(env.find_log("request_signature_clock_corrected"));
    EXPECT_TRUE(env.session_checks.empty());
}

TEST_F(GatewayNetTest, ASecondExpiryReachesTheCallerWithoutAnotherResend) {
    app = env.make_service(http, probe_http);
    for (int i = 0; i < 2; ++i) {
        auto expired = DevReply::error(401, "signature_expired");
        expired.headers.emplace_back("x-tulv-time", " +" + std::to_string(service->service_time() + 500) + " ");
        service->script("GET", "/api/twice", expired);
    }
    EXPECT_EQ(show(call("/api/twice")), "rejected: signature_expired");
    EXPECT_EQ(service->count("GET", "/api/twice"), 2u);
    EXPECT_TRUE(env.session_checks.empty());
}

TEST_F(GatewayNetTest, TraceIdsReachTheLogLinesOfTheirRequest) {
    app = env.make_service(http, probe_http);
    service->route("GET", "/api/traced", [](const testing::DevRequest&) {
        auto reply = DevReply::json(200, json::object());
        reply.headers.emplace_back("x-trace-id", "trace-abc");
        return reply;
    });
    ASSERT_EQ(show(call("/api/traced", std::nullopt, "req_1-a")), "ok: {}");
    ASSERT_EQ(show(call("/api/traced")), "ok: {}");  // a made-up id is not held
    log::log_event(*app->logger, log::LogModule::app, log::LogLevel::info, "turn_done", "req_1-a", json::object());
    const auto line = env.find_log("turn_done");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->value("traceId", ""), "trace-abc");
    const auto made_up = *service->requests()[1].header("x-request-id");
    EXPECT_EQ(app->logger->trace_ids().lookup(made_up), std::nullopt);
}

TEST_F(GatewayNetTest, ServiceCallOutcomes) {
    app = env.make_service(http, probe_http);
    const std::string exactly(1'048'576 - 2, 'x');
    DevReply broken = DevReply::text(200, std::string(5000, 'y'));
    broken.cut_after = 100;
    struct Case {
        std::string name;
        DevReply reply;
        std::string want;
    };
    const Case cases[] = {
        {"empty 204", DevReply::text(204, ""), "ok: null"},
        {"blank 200", DevReply::text(200, "  \n"), "unavailable: 网关协议错误。"},
        {"array 200", DevReply::text(200, "[1,2]"), "ok: [1,2]"},
        {"503 code", DevReply::error(503, "maintenance"), "unavailable: maintenance"},
        {"502 html", DevReply::text(502, "<html>bad</html>", "text/html"), "unavailable: HTTP 502"},
        {"500 empty", DevReply::text(500, ""), "unavailable: HTTP 500"},
        {"404 code", DevReply::error(404, "device_not_found"), "rejected: device_not_found"},
        {"404 empty", DevReply::text(404, ""), "unavailable: 网关协议错误。"},
        {"409 number", DevReply::json(409, {{"error", 5}}), "rejected: operation_failed"},
        {"409 no error", DevReply::json(409, {{"message", "x"}}), "rejected: operation_failed"},
        {"422 empty code", DevReply::error(422, ""), "rejected: "},
        {"exactly the cap", DevReply::text(200, "\"" + exactly + "\""), "ok: \"" + exactly + "\""},
        {"over the cap", DevReply::text(200, "\"" + exactly + "x\""), "unreachable: 账号服务响应超过限制。"},
        {"500 over the cap", DevReply::text(500, std::string(1'048'577, 'z')), "unreachable: 账号服务响应超过限制。"},
        {"broken body", broken, "unreachable: 账号服务传输中断。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service->script("GET", "/api/case", c.reply);
        EXPECT_EQ(show(call("/api/case")), c.want);
    }
    // No call without a body carried a content type.
    for (const auto& r : service->requests()) EXPECT_EQ(r.header("content-type"), nullptr);
}

TEST_F(GatewayNetTest, NothingIsSentWithoutAUsableSignIn) {
    app = env.make_service(http, probe_http);
    struct Case {
        std::string name;
        std::optional<SavedSignIn> saved;
    };
    const Case cases[] = {
        {"signed out", std::nullopt},
        {"endpoint no longer a route", SavedSignIn{"https://old.example", "tok-1"}},
        {"endpoint with a trailing slash", SavedSignIn{service->url() + "/", "tok-1"}},
        {"token with a line break", SavedSignIn{service->url(), "tok-1\n"}},
        {"token with a space inside", SavedSignIn{service->url(), "tok 1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        env.sign_in = c.saved;
        EXPECT_EQ(show(call("/api/anything")), "rejected: 请登录有效的 Tulv 账号。");
    }
    EXPECT_TRUE(service->requests().empty());
}

TEST_F(GatewayNetTest, LostSessionStartsOneCheck) {
    app = env.make_service(http, probe_http);
    service->set_valid_tokens({"another-token"});
    EXPECT_EQ(show(call("/api/me")), "rejected: session_invalid");
    EXPECT_EQ(show(call("/api/me")), "rejected: session_invalid");
    ASSERT_EQ(env.session_checks.size(), 1u);
    EXPECT_EQ(env.session_checks[0], (std::pair<std::uint16_t, std::string>{401, "session_invalid"}));

    clear_session_check_pending(*app);
    service->set_valid_tokens({});
    service->script("GET", "/api/me", DevReply::error(403, "account_revoked"));
    service->script("GET", "/api/me", DevReply::error(404, "account_revoked"));
    EXPECT_EQ(show(call("/api/me")), "rejected: account_revoked");
    clear_session_check_pending(*app);
    EXPECT_EQ(show(call("/api/me")), "rejected: account_revoked");
    ASSERT_EQ(env.session_checks.size(), 2u);
    EXPECT_EQ(env.session_checks[1], (std::pair<std::uint16_t, std::string>{403, "account_revoked"}));

    env.signed_in = false;
    clear_session_check_pending(*app);
    service->set_valid_tokens({"another-token"});
    call("/api/me");
    EXPECT_EQ(env.session_checks.size(), 2u);
    EXPECT_FALSE(session_check_pending(*app));
}

TEST_F(GatewayNetTest, ConnectFailureMovesTheRouteOncePerMinuteAndResends) {
    // The environment's clock is the service context's: the 60-second rule reads it.
    auto clock = env.clock;
    const std::string dead = "http://127.0.0.1:" + std::to_string(dead_port());
    env.ship(json::array({{{"id", "primary"}, {"url", dead}}, {{"id", "backup"}, {"url", service->url()}}}));
    env.sign_in = SavedSignIn{dead, "tok-1"};
    app = env.make_service(http, probe_http);
    service->route("GET", "/api/data", [](const testing::DevRequest&) { return DevReply::json(200, {{"v", 1}}); });

    EXPECT_EQ(show(call("/api/data")), R"(ok: {"v":1})");
    EXPECT_EQ(service->count("GET", "/api/data"), 1u);
    EXPECT_EQ(selected_route_id(), "backup");
    const auto saved = json::parse(testing::read_text(env.dir / "config/gateway.local.json"));
    EXPECT_EQ(saved["selected"], "backup");
    EXPECT_EQ(saved["origin"], dead);
    const auto failover = env.find_log("gateway_route_failover");
    ASSERT_TRUE(failover);
    EXPECT_EQ(failover->at("data"), (json{{"from", "primary"}, {"timeout", false}, {"to", "backup"}}));
    ASSERT_FALSE(env.events.empty());
    EXPECT_EQ(env.events[0], (std::pair<std::string, json>{"gateway-route", {{"id", "backup"}, {"url", service->url()}}}));
    // The forced probe ran: the default route is silent, the backup answers.
    EXPECT_GE(service->count("GET", "/health"), 2u);
    EXPECT_TRUE(env.find_log("gateway_route_kept"));

    // The backup goes away: 30 s after the failover the failure comes back as it is.
    service.reset();
    clock->advance(30s);
    EXPECT_TRUE(show(call("/api/data")).starts_with("unreachable: 无法连接服务器"));
    EXPECT_EQ(selected_route_id(), "backup");

    clock->advance(31s);
    EXPECT_TRUE(show(call("/api/data")).starts_with("unreachable: 无法连接服务器"));
    EXPECT_EQ(selected_route_id(), "primary");
    int failovers = 0;
    for (const auto& e : env.log_events()) failovers += e == "gateway_route_failover";
    EXPECT_EQ(failovers, 2);
}

TEST_F(GatewayNetTest, TimeOutMovesTheRouteWithoutResending) {
    auto second = *DevService::start({});
    env.ship(json::array({{{"id", "primary"}, {"url", service->url()}}, {{"id", "backup"}, {"url", second->url()}}}));
    app = env.make_service(http, probe_http);
    ASSERT_TRUE(env.routes->load());
    // The primary stays ill for the probe that follows the failover.
    service->route("GET", "/health", [](const testing::DevRequest&) { return DevReply::text(503, "ill"); });
    DevReply slow = DevReply::json(200, json::object());
    slow.delay = 3s;
    service->script("GET", "/api/slow", slow);
    auto request = service_get(http, service->url() + "/api/slow");
    request.timeout = 300ms;
    auto send = [](net::ServiceHandle service, net::Request r) -> Task<std::string> {
        auto reply = co_await gateway_send(std::move(service), std::move(r));
        co_return reply ? std::to_string(reply->status()) : (is_timeout(reply.error()) ? "timeout" : reply.error().text);
    };
    EXPECT_EQ(env.run(send(app, std::move(request))), "timeout");
    EXPECT_EQ(second->count("GET", "/api/slow"), 0u);
    EXPECT_EQ(selected_route_id(), "backup");
    const auto failover = env.find_log("gateway_route_failover");
    ASSERT_TRUE(failover);
    EXPECT_EQ(failover->at("data").at("timeout"), true);

    // Failures of other kinds leave the route alone.
    DevReply broken = DevReply::text(200, std::string(100, 'b'));
    broken.hang_up = true;
    second->script("GET", "/api/other", broken);
    EXPECT_NE(env.run(send(app, service_get(http, second->url() + "/api/other"))), "timeout");
    EXPECT_EQ(selected_route_id(), "backup");
}

TEST_F(GatewayNetTest, RefreshAdoptsTheServiceTableAndProbes) {
    app = env.make_service(http, probe_http);
    {
        auto state = *env.routes->load();
        state->lock_ignoring_poison()->probe_locale = "zh-cn";
    }
    service->set_route_list(json::array({{{"id", "near"}, {"url", "http://localhost:" + std::to_string(service->port())},
                                          {"locales", {"zh"}}},
                                         {{"id", "dev"}, {"url", service->url() + "/"}}}));
    env.run(refresh::refresh_route_table(app));
    const auto saved = json::parse(testing::read_text(env.dir / "config/gateway.local.json"));
    EXPECT_EQ(saved["routes"][0]["id"], "dev");
    EXPECT_EQ(saved["routes"][1]["id"], "near");
    EXPECT_EQ(saved["routes"][1]["locales"], json::array({"zh"}));
    // The probe measured both routes over real connections and decided once.
    EXPECT_EQ(service->count("GET", "/health"), 6u);
    const auto events = env.log_events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "gateway_route_kept") +
                  std::count(events.begin(), events.end(), "gateway_route_selected"),
              1);
}

}  // namespace
}  // namespace tulv::net::gateway
