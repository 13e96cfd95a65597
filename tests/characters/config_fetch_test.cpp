#include "characters/config_fetch.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "net/gateway_env.h"

namespace tulv::characters::config_fetch {
namespace {

using nlohmann::json;
using testing::FakeHttpClient;
using testing::FakeReply;

constexpr std::string_view kId = "0190a5b2c3d47abca123456789abcdef";

TEST(ManifestPath, EncodesTheLocale) {
    EXPECT_EQ(manifest_path(kId, std::nullopt), "/api/characters/" + std::string(kId) + "/assets");
    EXPECT_EQ(manifest_path(kId, "zh-CN"), "/api/characters/" + std::string(kId) + "/assets?locale=zh-CN");
    EXPECT_EQ(manifest_path(kId, "en&x=1"), "/api/characters/" + std::string(kId) + "/assets?locale=en%26x%3D1");
}

class FetchConfig : public ::testing::Test {
protected:
    void SetUp() override {
        env.ship(json::array({{{"id", "a"}, {"url", "https://a.example"}}}));
        env.sign_in = net::SavedSignIn{"https://a.example", "tok"};
    }
    // Serves one reply to every request and fetches `path`.
    std::string fetch(FakeReply reply, std::size_t limit = kManifestLimit) {
        client = std::make_shared<FakeHttpClient>([reply](const net::Request&) { return net::Outcome<FakeReply>(reply); });
        auto hooks = env.make_service(client);
        auto result = env.run(fetch_character_config(hooks, "/api/config", limit, kFetchSeconds));
        return result ? "ok " + *result : "error: " + result.error();
    }
    testing::GatewayEnv env;
    std::shared_ptr<FakeHttpClient> client;
};

TEST_F(FetchConfig, BodyOrThePlayersSentence) {
    const auto error = [](unsigned status, std::string body) {
        FakeReply out;
        out.status = static_cast<std::uint16_t>(status);
        out.chunks = {std::move(body)};
        return out;
    };
    struct Case { std::string name; FakeReply reply; std::string want; };
    const Case cases[] = {
        {"2xx body as it is", error(200, "not json"), "ok not json"},
        {"character gone", error(404, R"({"error":"character_unavailable"})"), "error: 这个人物已经不在了，请重新选择。"},
        {"object gone", error(404, R"({"error":"object_not_found"})"), "error: 人物素材已不在服务器上。"},
        {"other code", error(409, R"({"error":"busy"})"), "error: 服务没能给出人物素材（busy，HTTP 409）。"},
        {"500 not JSON", error(500, "oops"), "error: 服务没能给出人物素材（，HTTP 500）。"},
        {"error a number", error(403, R"({"error":7})"), "error: 服务没能给出人物素材（，HTTP 403）。"},
        {"at the limit", error(200, std::string(kManifestLimit, 'x')), "ok " + std::string(kManifestLimit, 'x')},
        {"one byte over, also refused", error(404, std::string(kManifestLimit + 1, 'x')), "error: 账号服务响应超过限制。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fetch(c.reply), c.want);
    }
    const net::Request sent = client->requests().back();
    EXPECT_EQ(sent.url, "https://a.example/api/config");
    EXPECT_EQ(*net::find_header(sent.headers, "Authorization"), "Bearer tok");
    EXPECT_EQ(sent.timeout, std::chrono::milliseconds(15'000));
}

TEST_F(FetchConfig, TransportAndSignInFailures) {
    client = std::make_shared<FakeHttpClient>(
        [](const net::Request& r) { return net::Outcome<FakeReply>(std::unexpected(testing::connect_failure(r.url))); });
    auto hooks = env.make_service(client);
    EXPECT_EQ(testing::show(env.run(fetch_character_config(hooks, "/api/config", 10, 15))),
              "error: 连不上服务，人物素材未能更新。");
    env.sign_in = std::nullopt;
    const auto before = client->count();
    EXPECT_EQ(testing::show(env.run(fetch_character_config(hooks, "/api/config", 10, 15))),
              "error: 请登录有效的 Tulv 账号。");
    EXPECT_EQ(client->count(), before);
}

}  // namespace
}  // namespace tulv::characters::config_fetch
