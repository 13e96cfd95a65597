#include "net/service_call.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "net/gateway_env.h"

namespace tulv::net::service_call {
namespace {

using nlohmann::json;
using testing::FakeHttpClient;
using testing::FakeReply;
using testing::GatewayEnv;

class ServiceCallTest : public ::testing::Test {
protected:
    void SetUp() override {
        env.ship(json::array({{{"id", "a"}, {"url", "https://a.example"}}}));
        env.sign_in = net::SavedSignIn{"https://a.example", " tok "};
        client = std::make_shared<FakeHttpClient>([this](const net::Request&) { return net::Outcome<FakeReply>(reply); });
        app = env.make_service(client);
    }

    GatewayEnv env;
    FakeReply reply{200, {}, {"{\"ok\":1}"}, std::nullopt, {}};
    std::shared_ptr<FakeHttpClient> client;
    std::shared_ptr<net::ServiceContext> app;
};

TEST_F(ServiceCallTest, BuildsTheRequestFromTheBlocks) {
    auto outcome = env.run(service_call(app, net::Method::post, "/api/x?y=1", json{{"b", 2}, {"a", 1}}, "key-1"));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, (json{{"ok", 1}}));
    const auto sent = client->requests().at(0);
    EXPECT_EQ(sent.url, "https://a.example/api/x?y=1");
    EXPECT_EQ(sent.method, net::Method::post);
    EXPECT_EQ(sent.body, std::optional<std::string>(R"({"a":1,"b":2})"));
    EXPECT_EQ(*net::find_header(sent.headers, "authorization"), "Bearer tok");
    EXPECT_EQ(*net::find_header(sent.headers, "idempotency-key"), "key-1");
    EXPECT_EQ(*net::find_header(sent.headers, "x-request-id"), "key-1");
    EXPECT_EQ(*net::find_header(sent.headers, "content-type"), "application/json");
    EXPECT_EQ(sent.timeout, std::chrono::milliseconds(15'000));

    auto plain = env.run(service_call(app, net::Method::get, "/api/x", std::nullopt, std::nullopt));
    ASSERT_TRUE(plain);
    const auto second = client->requests().at(1);
    EXPECT_EQ(net::find_header(second.headers, "content-type"), nullptr);
    EXPECT_EQ(net::find_header(second.headers, "idempotency-key"), nullptr);
    EXPECT_FALSE(second.body);
}

TEST_F(ServiceCallTest, CommandsSeeTheValueOrTheTextAlone) {
    reply = FakeReply{404, {}, {R"({"error":"device_not_found"})"}, std::nullopt, {}};
    auto refused = env.run(await_service_request(net::Method::get, app, "/api/devices/x", std::nullopt, std::nullopt));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "device_not_found");

    reply = FakeReply{204, {}, {}, std::nullopt, {}};
    auto empty = env.run(await_service_request(net::Method::post, app, "/api/devices", std::nullopt, json::object()));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->is_null());

    env.sign_in.reset();
    auto signed_out = env.run(await_service_request(net::Method::get, app, "/api/devices", std::nullopt, std::nullopt));
    EXPECT_EQ(signed_out.error(), "请登录有效的 Tulv 账号。");
    EXPECT_EQ(client->count(), 2u);
}

TEST(ServiceOutcomeOfReply, MapsStatusAndBody) {
    struct Case {
        std::uint16_t status;
        std::string body;
        std::string want;
    };
    const Case cases[] = {
        {200, "", "ok: null"},
        {201, " {\"a\":[1]} ", "ok: {\"a\":[1]}"},
        {200, "{\"a\":1} x", "unavailable: 网关协议错误。"},
        {599, R"({"error":""})", "unavailable: "},
        {600, R"({"error":"x"})", "rejected: x"},
        {302, "", "unavailable: 网关协议错误。"},
        {100, "[]", "rejected: operation_failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        const auto outcome = outcome_of_reply(c.status, c.body);
        std::string got;
        if (outcome) {
            got = "ok: " + outcome->dump();
        } else {
            got = std::string(outcome.error().kind == ServiceError::rejected ? "rejected: " : "unavailable: ") + outcome.error().text;
        }
        EXPECT_EQ(got, c.want);
    }
}

TEST_F(ServiceCallTest, UnreadableRouteTableIsUnreachable) {
    std::filesystem::remove(env.dir / "config/service.json");
    auto outcome = env.run(service_call(app, net::Method::get, "/api/x", std::nullopt, std::nullopt));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().kind, ServiceError::unreachable);
    EXPECT_TRUE(outcome.error().text.starts_with("无法读取 config/service.json：")) << outcome.error().text;
}

}  // namespace
}  // namespace tulv::net::service_call
