#include "conversation/turn_stream.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "net/gateway_env.h"
#include "conversation/turn_streams.h"

namespace tulv::conversation::turn_stream {
namespace {

using nlohmann::json;
using testing::FakeHttpClient;
using testing::FakeReply;

using namespace conversation::streams;

class TurnClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        env.ship(json::array({{{"id", "a"}, {"url", "https://a.example"}}}));
        env.sign_in = net::SavedSignIn{"https://a.example", "tok"};
        client = std::make_shared<FakeHttpClient>([this](const net::Request& r) { return handler(r); });
        app = env.make_service(client);
        request.input = turn_request::Said{"hi"};
        request.moment.time = "t";
        request.moment.time_zone = "z";
        request.locale = "en";
    }

    TurnResult run(std::string character = std::string(kCharacter)) {
        return env.run(run_turn_stream(app, std::move(character), "key-1", client, request));
    }

    static net::Outcome<FakeReply> answer(std::uint16_t status, std::vector<std::string> chunks) {
        FakeReply r;
        r.status = status;
        r.chunks = std::move(chunks);
        return r;
    }

    std::function<net::Outcome<FakeReply>(const net::Request&)> handler;
    testing::GatewayEnv env;
    std::shared_ptr<FakeHttpClient> client;
    net::ServiceHandle app;
    turn_request::TurnRequest request;
};

TEST_F(TurnClientTest, PostsTheTurnAndReadsItsStreamInPieces) {
    handler = [](const net::Request&) {
        return answer(200, {"event: re", "ply\ndata: " + reply("hi"), "\n\nevent: done\n", "\n"});
    };
    EXPECT_EQ(show(run()), "ok line=hi");
    ASSERT_EQ(client->count(), 1u);
    const auto sent = client->requests()[0];
    EXPECT_EQ(sent.method, net::Method::post);
    EXPECT_EQ(sent.url, "https://a.example/api/characters/" + std::string(kCharacter) + "/turns");
    EXPECT_EQ(*net::find_header(sent.headers, "authorization"), "Bearer tok");
    EXPECT_EQ(*net::find_header(sent.headers, "idempotency-key"), "key-1");
    EXPECT_EQ(*net::find_header(sent.headers, "x-request-id"), "key-1");
    EXPECT_EQ(*net::find_header(sent.headers, "content-type"), "application/json");
    EXPECT_EQ(*sent.body, turn_request::write_turn_request(request));
}

TEST_F(TurnClientTest, RefusalsAndTransportFailures) {
    struct Case { std::string name; std::function<net::Outcome<FakeReply>(const net::Request&)> reply; std::string want; };
    const Case cases[] = {
        {"409 already met", [](auto&) { return answer(409, {R"({"error":"already_met"})"}); }, "error: already_met"},
        {"400 already met", [](auto&) { return answer(400, {R"({"error":"already_met"})"}); },
         "error: 网关没接这一轮（HTTP 400，already_met）。"},
        {"unknown character at any status", [](auto&) { return answer(503, {R"({"error":"unknown_character"})"}); },
         "error: unknown_character"},
        {"500 with HTML", [](auto&) { return answer(500, {"<html>"}); }, "error: 网关没接这一轮（HTTP 500，）。"},
        {"2xx with empty body", [](auto&) { return answer(200, {}); }, "error: 轮次事件流没有结束就断开了。"},
        {"connect failure", [](const net::Request& r) -> net::Outcome<FakeReply> {
             return std::unexpected(testing::connect_failure(r.url)); }, "error: 无法连接网关。"},
        {"time limit", [](const net::Request& r) -> net::Outcome<FakeReply> {
             return std::unexpected(testing::timeout_failure(r.url)); }, "error: 网关回话超时。"},
        {"other transport failure", [](const net::Request&) -> net::Outcome<FakeReply> {
             return std::unexpected(net::TransportFailure{}); }, "error: 这一轮没有得到网关确认。"},
        {"broken after done", [](auto&) {
             auto r = answer(200, {record("done", "")});
             r->fail_after = net::TransportFailure{};
             return r; }, "error: 账号服务传输中断。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        handler = c.reply;
        EXPECT_EQ(show(run()), c.want);
    }
}

TEST_F(TurnClientTest, BodyOfExactlyTheCapIsRead) {
    const std::string done = record("done", "");
    // A comment line fills the body up to the cap.
    std::string filler = ":" + std::string(kBodyLimit - done.size() - 2, 'x') + "\n";
    handler = [&](const net::Request&) { return answer(200, {filler, done}); };
    EXPECT_EQ(show(run()), "ok");
    handler = [&](const net::Request&) { return answer(200, {filler, done, " "}); };
    EXPECT_EQ(show(run()), "error: 账号服务响应超过限制。");
}

TEST_F(TurnClientTest, IdsOutsideTheServiceFormNeverReachAPath) {
    handler = [](const net::Request&) { return answer(200, {record("done", "")}); };
    const std::string bads[] = {"../x", std::string(kCharacter).substr(1) + "?", std::string(32, 'A'), ""};
    for (const auto& bad : bads) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(show(run(bad)), "error: 这一轮没有得到网关确认。");
    }
    EXPECT_EQ(client->count(), 0u);
}

TEST_F(TurnClientTest, WithoutSignInNothingIsSent) {
    env.sign_in.reset();
    EXPECT_EQ(show(run()), "error: 请登录有效的 Tulv 账号。");
    EXPECT_EQ(client->count(), 0u);
}

}  // namespace
}  // namespace tulv::conversation::turn_stream
