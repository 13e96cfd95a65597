#include "conversation/said_receipt.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "net/gateway_env.h"
#include "support/test_helpers.h"

namespace tulv::conversation::said_receipt {
namespace {

using nlohmann::json;
using testing::FakeHttpClient;
using testing::FakeReply;

constexpr std::string_view kReceiptCharacter = "0190a5b2c3d47abca123456789abcdef";
constexpr std::string_view kTurn = "0190a5b2c3d47abc8123456789abcdef";

std::string show(const Result<std::vector<std::string>>& r) {
    if (!r) return "error: " + r.error();
    std::string out = "ok:";
    for (const auto& id : *r) out += " " + id;
    return out;
}

TEST(ReadReceipt, IdsOrTheirTexts) {
    std::string twenty = R"({"friendFiles":[)", twenty_one;
    for (int i = 0; i < 20; ++i) twenty += (i ? ",\"f" : "\"f") + std::to_string(i) + "\"";
    twenty_one = twenty + R"(,"x"]})";
    twenty += "]}";
    struct Case { std::string body; std::string want; };
    const Case cases[] = {
        {"{}", "ok:"},
        {R"({"friendFiles":[],"other":1})", "ok:"},
        {R"({"friendFiles":["a-1","B_2"]})", "ok: a-1 B_2"},
        {twenty, "ok: f0 f1 f2 f3 f4 f5 f6 f7 f8 f9 f10 f11 f12 f13 f14 f15 f16 f17 f18 f19"},
        {twenty_one, "error: 说出口回执里的好友文件协议错误。"},
        {R"({"friendFiles":[")" + std::string(64, 'a') + R"("]})", "ok: " + std::string(64, 'a')},
        {R"({"friendFiles":[")" + std::string(65, 'a') + R"("]})", "error: 说出口回执里的好友文件协议错误。"},
        {R"({"friendFiles":[""]})", "error: 说出口回执里的好友文件协议错误。"},
        {R"({"friendFiles":["a.b"]})", "error: 说出口回执里的好友文件协议错误。"},
        {R"({"friendFiles":["é"]})", "error: 说出口回执里的好友文件协议错误。"},
        {"", "error: 说出口回执的格式不对。"},
        {R"({"friendFiles":null})", "error: 说出口回执的格式不对。"},
        {R"({"friendFiles":[1]})", "error: 说出口回执的格式不对。"},
        {R"({"friendFiles":[],"friendFiles":[]})", "error: 说出口回执的格式不对。"},
        {"{} {}", "error: 说出口回执的格式不对。"},
        {"[]", "error: 说出口回执的格式不对。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(show(read_receipt(c.body)), c.want);
    }
}

// The player sees the sentence; the log keeps what the reader refused.
TEST(ReadReceipt, AnUnreadableReceiptKeepsTheReasonInTheLog) {
    struct Case { std::string body; std::string want; };
    const Case cases[] = {
        {R"({"friendFiles":null})", "said_receipt: friendFiles: expected an array of strings"},
        {R"({"friendFiles":[1]})", "said_receipt: friendFiles: expected an array of strings"},
        {"[]", "said_receipt: expected an object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const testing::ProcessLogTail tail;
        EXPECT_EQ(show(read_receipt(c.body)), "error: " + std::string(kMalformed));
        EXPECT_EQ(tail.unreadable_json(), std::vector<std::string>{c.want});
    }
}

class ReceiptTest : public ::testing::Test {
protected:
    void SetUp() override {
        env.ship(json::array({{{"id", "a"}, {"url", "https://a.example"}}}));
        env.sign_in = net::SavedSignIn{"https://a.example", "tok"};
        client = std::make_shared<FakeHttpClient>([this](const net::Request& r) { return handler(r); });
        app = env.make_service(client);
    }
    std::string post(std::string character = std::string(kReceiptCharacter), std::string turn = std::string(kTurn)) {
        return show(env.run(post_said_receipt(app, std::move(character), std::move(turn))));
    }
    std::function<net::Outcome<FakeReply>(const net::Request&)> handler = [](const net::Request&) {
        return net::Outcome<FakeReply>(FakeReply{200, {}, {R"({"friendFiles":["f1"]})"}, {}, {}});
    };
    testing::GatewayEnv env;
    std::shared_ptr<FakeHttpClient> client;
    net::ServiceHandle app;
};

TEST_F(ReceiptTest, PostsWithoutBodyToThePresentedPath) {
    EXPECT_EQ(post(), "ok: f1");
    ASSERT_EQ(client->count(), 1u);
    const auto sent = client->requests()[0];
    EXPECT_EQ(sent.method, net::Method::post);
    EXPECT_EQ(sent.url, "https://a.example/api/characters/" + std::string(kReceiptCharacter) + "/turns/" +
                            std::string(kTurn) + "/presented");
    EXPECT_FALSE(sent.body);
    EXPECT_EQ(sent.timeout, std::chrono::milliseconds(10'000));
}

TEST_F(ReceiptTest, FailuresGiveTheReceiptsTexts) {
    auto reply = [](std::uint16_t status, std::string body) {
        return [=](const net::Request&) { return net::Outcome<FakeReply>(FakeReply{status, {}, {body}, {}, {}}); };
    };
    struct Case { std::string name; std::function<net::Outcome<FakeReply>(const net::Request&)> h; std::string want; };
    const Case cases[] = {
        {"404 service error", reply(404, R"({"error":"turn_missing"})"), "error: 网关没收下说出口回执（HTTP 404，turn_missing）。"},
        {"502 HTML", reply(502, "<html>"), "error: 网关没收下说出口回执（HTTP 502，）。"},
        {"2xx empty body", reply(200, ""), "error: 说出口回执的格式不对。"},
        {"2xx body over the cap", reply(200, std::string(4097, ' ')), "error: 账号服务响应超过限制。"},
        {"2xx body at the cap", reply(200, "{}" + std::string(4094, ' ')), "ok:"},
        {"no response", [](const net::Request& r) -> net::Outcome<FakeReply> {
             return std::unexpected(testing::connect_failure(r.url)); }, "error: 说出口回执没有送到网关。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        handler = c.h;
        EXPECT_EQ(post(), c.want);
    }
}

TEST_F(ReceiptTest, BadIdsAreNeverSent) {
    EXPECT_EQ(post("../../x"), "error: 说出口回执没有送到网关。");
    EXPECT_EQ(post(std::string(kReceiptCharacter), "x/y"), "error: 说出口回执没有送到网关。");
    EXPECT_EQ(client->count(), 0u);
}

}  // namespace
}  // namespace tulv::conversation::said_receipt
