// The send pipeline and building blocks with a scripted client.
#include "net/gateway.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "net/gateway_env.h"
#include "log/trace_ids.h"
#include "net/request_signature.h"

namespace tulv::net::gateway {
namespace {

using nlohmann::json;
using testing::FakeHttpClient;
using testing::FakeReply;
using testing::GatewayEnv;

struct Sent {
    std::string status_or_error;
    std::string body;
};

class PipelineTest : public ::testing::Test {
protected:
    void SetUp() override {
        env.ship(json::array({{{"id", "a"}, {"url", "https://a.example"}}, {{"id", "b"}, {"url", "https://b.example"}}}));
        client = std::make_shared<FakeHttpClient>([this](const net::Request& r) { return handler(r); });
    }

    Sent send(net::Request request) {
        auto job = [](net::ServiceHandle service, net::Request r) -> Task<Sent> {
            auto reply = co_await gateway_send(std::move(service), std::move(r));
            if (!reply) co_return Sent{"error: " + reply.error().text, ""};
            auto body = co_await read_error_body(*reply, 1u << 24);
            co_return Sent{std::to_string(reply->status()), body ? *body : "<broken>"};
        };
        return env.run(job(service, std::move(request)));
    }

    net::Request get(std::string path, std::optional<std::string> token = "tok") {
        auto r = service_get(client, "https://a.example" + path);
        if (token) set_bearer(r, *token);
        return r;
    }

    std::function<net::Outcome<FakeReply>(const net::Request&)> handler = [](const net::Request&) {
        return net::Outcome<FakeReply>(FakeReply{});
    };
    GatewayEnv env;
    std::shared_ptr<FakeHttpClient> client;
    // None unless a test wires one: the pipeline then reports to nobody.
    net::ServiceHandle service;
};

TEST_F(PipelineTest, RequestIdsAreKeptTakenFromTheKeyOrMadeUp) {
    handler = [](const net::Request&) {
        FakeReply reply;
        reply.headers = {{"x-trace-id", "trace-1"}};
        return net::Outcome<FakeReply>(reply);
    };
    struct Case {
        std::optional<std::string> request_id;
        std::optional<std::string> key;
        std::string want;  // "new" for a made-up id
        bool held;
    };
    const Case cases[] = {
        {"abc_1-2", std::nullopt, "abc_1-2", true},
        {std::nullopt, "key1", "key1", true},
        {"abc_1-2", "key1", "abc_1-2", true},
        {std::string(81, 'a'), "key1", "key1", true},
        {"a.b", "key1", "key1", true},
        {"a b", std::nullopt, "new", false},
        {std::nullopt, std::nullopt, "new", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        service = env.make_service(client);  // its log holds the trace ids
        auto r = get("/api/x");
        if (c.request_id) r.headers.emplace_back("x-request-id", *c.request_id);
        if (c.key) r.headers.emplace_back("Idempotency-Key", *c.key);
        send(r);
        const auto sent = client->requests().back();
        const std::string id = *net::find_header(sent.headers, "x-request-id");
        if (c.want == "new") {
            EXPECT_EQ(id.size(), 36u);
            EXPECT_EQ(service->logger->trace_ids().lookup(id), std::nullopt);
        } else {
            EXPECT_EQ(id, c.want);
            EXPECT_EQ(service->logger->trace_ids().lookup(id), std::optional<std::string>("trace-1"));
        }
    }
}

TEST_F(PipelineTest, UnusableTraceIdsAreNotKept) {
    service = env.make_service(client);
    for (const std::string& trace : {std::string(129, 't'), std::string(), std::string("caf\xC3\xA9")}) {
        handler = [trace](const net::Request&) {
            FakeReply reply;
            reply.headers = {{"x-trace-id", trace}};
            return net::Outcome<FakeReply>(reply);
        };
        auto r = get("/api/x");
        r.headers.emplace_back("x-request-id", "held");
        send(r);
        EXPECT_EQ(service->logger->trace_ids().lookup("held"), std::nullopt);
    }
}

TEST_F(PipelineTest, ServiceTimeHeaderReading) {
    struct Case {
        std::string text;
        std::optional<std::int64_t> want;
    };
    const Case cases[] = {
        {"1700000000", 1700000000}, {"+17", 17},       {"  -5 ", -5},          {"17e8", std::nullopt},
        {"+", std::nullopt},         {"", std::nullopt}, {"1 2", std::nullopt}, {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},             {"9223372036854775808", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(read_service_time(c.text), c.want);
    }
}

TEST_F(PipelineTest, UnauthorisedRepliesAndTheSessionCheck) {
    service = env.make_service(client);
    struct Case {
        std::uint16_t status;
        std::string body;
        std::vector<std::pair<std::uint16_t, std::string>> checks;
    };
    const Case cases[] = {
        {401, R"({"error":"signature_invalid"})", {}},
        {401, R"({"error":"signature_expired"})", {}},  // no usable x-tulv-time: nothing corrected
        {401, R"({"error":"token_revoked"})", {{401, "token_revoked"}}},
        {401, "<html>", {{401, ""}}},
        {401, R"({"error":"account_revoked"})", {{401, "account_revoked"}}},
        {403, R"({"error":"account_revoked"})", {{403, "account_revoked"}}},
        {403, R"({"error":"forbidden"})", {}},
        {404, R"({"error":"account_revoked"})", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        env.session_checks.clear();
        clear_session_check_pending(*service);
        handler = [&c](const net::Request&) { return net::Outcome<FakeReply>(FakeReply{c.status, {}, {c.body}, std::nullopt, {}}); };
        const auto sent = send(get("/api/x"));
        EXPECT_EQ(sent.status_or_error, std::to_string(c.status));
        EXPECT_EQ(sent.body, c.body);
        EXPECT_EQ(env.session_checks, c.checks);
        EXPECT_EQ(service->memory->signing_offset.load(), 0);
    }
}

TEST_F(PipelineTest, ErrorBodiesAreCutAtSixtyFourKilobytes) {
    handler = [](const net::Request&) {
        return net::Outcome<FakeReply>(FakeReply{403, {{"x-a", "1"}}, {std::string(60'000, 'a'), std::string(40'000, 'b')}, std::nullopt, {}});
    };
    const auto sent = send(get("/api/x"));
    EXPECT_EQ(sent.status_or_error, "403");
    EXPECT_EQ(sent.body.size(), 65'536u);
    EXPECT_EQ(sent.body.substr(59'999, 2), "ab");
}

TEST_F(PipelineTest, BuildFailuresSendNothing) {
    auto bad_token = get("/api/x", std::nullopt);
    set_bearer(bad_token, "tok\nx");
    EXPECT_EQ(send(bad_token).status_or_error, "error: 请求头无效。");
    EXPECT_TRUE(send(service_get(client, "::not a url")).status_or_error.starts_with("error: 请求地址无效"));
    EXPECT_EQ(client->count(), 0u);
}

TEST_F(PipelineTest, FailoverTargetsAndLimits) {
    service = env.make_service(client);
    ASSERT_TRUE(env.routes->load());
    std::vector<std::string> hosts;
    handler = [&hosts](const net::Request& r) -> net::Outcome<FakeReply> {
        hosts.push_back(r.url);
        if (r.url.starts_with("https://a.example")) return std::unexpected(testing::connect_failure(r.url));
        return FakeReply{};
    };
    auto signed_times = [&] {
        std::vector<std::string> out;
        for (const auto& r : client->requests()) out.push_back(*net::find_header(r.headers, "x-tulv-sign"));
        return out;
    };
    // On the selected route: switch, resend once on the other one.
    EXPECT_EQ(send(get("/api/x?q=1")).status_or_error, "200");
    EXPECT_EQ(hosts, (std::vector<std::string>{"https://a.example/api/x?q=1", "https://b.example/api/x?q=1"}));
    EXPECT_EQ(signed_times().size(), 2u);
    EXPECT_EQ(*service_url(*env.routes), std::optional<std::string>("https://b.example"));
    EXPECT_EQ(env.events.size(), 1u);

    // A route that is no longer selected: resend on the selected one, quietly.
    hosts.clear();
    env.events.clear();
    EXPECT_EQ(send(get("/api/y")).status_or_error, "200");
    EXPECT_EQ(hosts, (std::vector<std::string>{"https://a.example/api/y", "https://b.example/api/y"}));
    EXPECT_TRUE(env.events.empty());
    int failovers = 0;
    for (const auto& e : env.log_events()) failovers += e == "gateway_route_failover";
    EXPECT_EQ(failovers, 1);

    // A URL of no route: the failure as it came.
    hosts.clear();
    handler = [](const net::Request& r) -> net::Outcome<FakeReply> { return std::unexpected(testing::connect_failure(r.url)); };
    auto other = service_get(client, "https://elsewhere.example/x");
    EXPECT_TRUE(send(other).status_or_error.starts_with("error: 无法连接服务器"));
    EXPECT_EQ(client->requests().back().url, "https://elsewhere.example/x");

    // A streamed body is not sent twice.
    auto streamed = get("/api/upload");
    streamed.streamed_body = [](char*, std::size_t) -> Result<std::size_t> { return std::size_t{0}; };
    const auto before = client->count();
    send(streamed);
    EXPECT_EQ(client->count(), before + 1);
}

TEST_F(PipelineTest, AReopenableStreamedBodyIsResentFromItsStart) {
    service = env.make_service(client);
    ASSERT_TRUE(env.routes->load());
    handler = [](const net::Request& r) -> net::Outcome<FakeReply> {
        if (r.url.starts_with("https://a.example")) return std::unexpected(testing::connect_failure(r.url));
        return FakeReply{};
    };
    int opened = 0;
    auto reopenable = get("/api/upload");
    reopenable.streamed_body = [](char*, std::size_t) -> Result<std::size_t> { return fail("the first body"); };
    reopenable.reopen_body = [&opened] {
        ++opened;
        return net::BodySource([left = 3](char* buffer, std::size_t) mutable -> Result<std::size_t> {
            if (left == 0) return std::size_t{0};
            --left;
            buffer[0] = 'x';
            return std::size_t{1};
        });
    };
    EXPECT_EQ(send(reopenable).status_or_error, "200");
    EXPECT_EQ(opened, 1);
    auto resent = client->requests().back();
    EXPECT_EQ(resent.url, "https://b.example/api/upload");
    std::string sent;
    char piece = 0;
    while (auto n = resent.streamed_body(&piece, 1)) {
        if (*n == 0) break;
        sent.push_back(piece);
    }
    EXPECT_EQ(sent, "xxx");
}

TEST(BuildingBlocks, CheckToken) {
    struct Case {
        std::string token;
        std::string want;
    };
    const Case cases[] = {
        {"  tok-1\t", "tok-1"},       {"", "error"},          {"   ", "error"},
        {"tok\n", "error"},            {"tok\r", "error"},     {"to k", "error"},
        {"tök", "error"},              {"a!~z", "a!~z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.token);
        auto checked = check_token(c.token);
        EXPECT_EQ(checked ? *checked : "error", c.want);
        if (!checked) {
            EXPECT_EQ(checked.error(), std::string(kNotSignedIn));
        }
    }
}

TEST(BuildingBlocks, ReadLimitedBody) {
    struct Case {
        std::vector<std::string> chunks;
        bool broken;
        std::size_t limit;
        std::string want;
    };
    const Case cases[] = {
        {{"abc", "de"}, false, 5, "abcde"},
        {{"abc", "def"}, false, 5, "error: 账号服务响应超过限制。"},
        {{"abc"}, true, 5, "error: 账号服务传输中断。"},
        {{}, false, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        auto client = std::make_shared<FakeHttpClient>([&c](const net::Request&) {
            FakeReply reply{200, {}, c.chunks, std::nullopt, {}};
            if (c.broken) reply.fail_after = net::TransportFailure{};
            return net::Outcome<FakeReply>(reply);
        });
        auto job = [](std::shared_ptr<FakeHttpClient> client, std::size_t limit) -> Task<std::string> {
            auto reply = co_await client->execute(service_get(client, "https://a.example/x"));
            auto body = co_await read_limited_body(*reply, limit);
            co_return body ? *body : "error: " + body.error();
        };
        EXPECT_EQ(testing::run_task(job(client, c.limit)), c.want);
    }
}

TEST(BuildingBlocks, ServiceErrorReading) {
    EXPECT_EQ(signature_error_code(R"({"error":"signature_expired","x":1})"), std::optional<std::string>("signature_expired"));
    EXPECT_EQ(signature_error_code(R"({"error":"expired"})"), std::nullopt);
    EXPECT_EQ(service_error_code(R"({"error":5})"), "");
    EXPECT_EQ(service_error_code(R"(["error"])"), "");
    EXPECT_EQ(service_error_code(R"({"error":"busy"})"), "busy");
}

}  // namespace
}  // namespace tulv::net::gateway
