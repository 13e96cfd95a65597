#include "characters/catalogue_refresh.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/read_file.h"
#include "characters/catalog.h"
#include "net/gateway_env.h"

namespace tulv::characters::catalogue_refresh {
namespace {

using nlohmann::json;
using testing::FakeHttpClient;
using testing::FakeReply;

constexpr std::string_view kA = "0190a5b2c3d47abca123456789abcdef";
constexpr std::string_view kB = "0190a5b2c3d47abc8123456789abcdef";

json entry(std::string_view id) { return {{"id", id}, {"name", "小雨"}, {"gender", "female"}, {"description", "d"}}; }

FakeReply reply(unsigned status, std::string body) {
    FakeReply out;
    out.status = static_cast<std::uint16_t>(status);
    out.chunks = {std::move(body)};
    return out;
}

class Refresh : public ::testing::Test {
protected:
    void SetUp() override {
        env.ship(json::array({{{"id", "a"}, {"url", "https://a.example"}}}));
        env.sign_in = net::SavedSignIn{"https://a.example", "tok"};
        client = std::make_shared<FakeHttpClient>([this](const net::Request&) { return next; });
        hooks = env.make_service(client);
    }
    std::string refresh(net::Outcome<FakeReply> answer, std::string locale = "zh-CN") {
        next = std::move(answer);
        return testing::show(env.run(refresh_character_catalogue(hooks, env.io.get_executor(), std::move(locale))));
    }
    std::string stored() const {
        const auto bytes = read_file(catalog::catalog_path(env.dir.path()));
        return bytes ? *bytes : "(none)";
    }

    testing::GatewayEnv env;
    net::Outcome<FakeReply> next = FakeReply{};
    std::shared_ptr<FakeHttpClient> client;
    std::shared_ptr<net::ServiceContext> hooks;
};

TEST_F(Refresh, StoresTheCheckedListInItsOwnForm) {
    json extra = entry(kA);
    extra["mood"] = "happy";
    EXPECT_EQ(refresh(reply(200, json::array({extra, entry(kB)}).dump())), "ok");
    EXPECT_EQ(stored(), catalog::write_catalog(catalog::read_catalog_entry(json::array({entry(kA), entry(kB)}).dump()).value()));
    EXPECT_EQ(stored().find("mood"), std::string::npos);
    EXPECT_NE(stored().find(R"("room":null)"), std::string::npos);

    const net::Request sent = client->requests().back();
    EXPECT_EQ(sent.url, "https://a.example/api/characters?locale=zh-CN");
    EXPECT_EQ(*net::find_header(sent.headers, "Authorization"), "Bearer tok");
    EXPECT_EQ(sent.timeout, std::chrono::milliseconds(30'000));

    EXPECT_EQ(refresh(reply(200, "[]")), "ok");
    EXPECT_EQ(stored(), "[]");
}

TEST_F(Refresh, AFailureAtAnyStepKeepsThePreviousFile) {
    const std::string kept = catalog::write_catalog(catalog::read_catalog_entry(json::array({entry(kA)}).dump()).value());
    ASSERT_EQ(refresh(reply(200, kept)), "ok");
    json capital = entry(kB);
    capital["gender"] = "Female";
    json bad_link = entry(kB);
    bad_link["portrait"] = {{"id", kA}, {"url", "ftp://x"}};
    struct Case { std::string name; net::Outcome<FakeReply> answer; std::string want; };
    const Case cases[] = {
        {"no connection", std::unexpected(testing::connect_failure("https://a.example")), "暂时无法连接服务，人物清单未能更新。"},
        {"304", reply(304, ""), "服务端拒绝了人物请求（304）。"},
        {"500 with an error body", reply(500, R"({"error":"x"})"), "服务端拒绝了人物请求（500）。"},
        {"204 empty", reply(204, ""), "服务端人物清单协议错误。"},
        {"an object", reply(200, entry(kA).dump()), "服务端人物清单协议错误。"},
        {"gender capitalised", reply(200, json::array({capital}).dump()), "服务端人物清单协议错误。"},
        {"same id twice", reply(200, json::array({entry(kA), entry(kA)}).dump()), std::string(catalog::kInvalid)},
        {"portrait over ftp", reply(200, json::array({bad_link}).dump()), std::string(catalog::kInvalid)},
        {"one byte over 1 MiB", reply(200, std::string(kCatalogueLimit + 1, ' ')), "账号服务响应超过限制。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refresh(c.answer), "error: " + c.want);
        EXPECT_EQ(stored(), kept);
    }
    // Exactly the limit is read: white space around an empty list.
    std::string padded(kCatalogueLimit, ' ');
    padded[0] = '[';
    padded[1] = ']';
    EXPECT_EQ(refresh(reply(200, padded)), "ok");
    EXPECT_EQ(stored(), "[]");
}

TEST_F(Refresh, NotSignedInSendsNothing) {
    env.sign_in = std::nullopt;
    EXPECT_EQ(refresh(reply(200, "[]")), "error: 请登录有效的 Tulv 账号。");
    EXPECT_EQ(client->count(), 0u);
    EXPECT_EQ(stored(), "(none)");
}

TEST_F(Refresh, TheLocaleGoesIntoTheQueryEncoded) {
    EXPECT_EQ(catalogue_path("en"), "/api/characters?locale=en");
    EXPECT_EQ(catalogue_path("zh-Hans-CN"), "/api/characters?locale=zh-Hans-CN");
    EXPECT_EQ(catalogue_path("en&admin=1"), "/api/characters?locale=en%26admin%3D1");
}

TEST_F(Refresh, AnEarlierRefreshNeverReplacesALaterOnesFile) {
    const auto earlier = next_generation();
    const auto later = next_generation();
    ASSERT_TRUE(store_catalogue(env.dir.path(), later, "[\"later\"]"));
    // The slow one finishes last: it counts as done, the file stays.
    EXPECT_TRUE(store_catalogue(env.dir.path(), earlier, "[\"earlier\"]"));
    EXPECT_EQ(stored(), "[\"later\"]");
    // In order, each replaces the one before.
    const auto third = next_generation();
    const auto fourth = next_generation();
    ASSERT_TRUE(store_catalogue(env.dir.path(), third, "[3]"));
    ASSERT_TRUE(store_catalogue(env.dir.path(), fourth, "[4]"));
    EXPECT_EQ(stored(), "[4]");
}

TEST_F(Refresh, AFolderThatCannotBeMadeOrAFileThatCannotBeWritten) {
    testing::write_file(env.dir.path() / "work/cache", "a file where the folder goes");
    EXPECT_EQ(testing::show(store_catalogue(env.dir.path(), next_generation(), "[]")), "error: 无法创建人物缓存目录。");
    std::filesystem::remove(env.dir.path() / "work/cache");
    std::filesystem::create_directories(catalog::catalog_path(env.dir.path()) / "inside");
    EXPECT_EQ(testing::show(store_catalogue(env.dir.path(), next_generation(), "[]")), "error: 无法写入人物缓存。");
}

}  // namespace
}  // namespace tulv::characters::catalogue_refresh
