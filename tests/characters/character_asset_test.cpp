#include "characters/character_asset.h"

#include <gtest/gtest.h>

#include <boost/asio.hpp>

#include "characters/sealed_cache.h"
#include "support/fake_credential_store.h"
#include "support/fake_http.h"
#include "support/fake_http_run.h"
#include "support/test_helpers.h"

namespace tulv::characters::character_asset {
namespace {

using testing::FakeHttpClient;
using testing::FakeReply;

constexpr std::string_view kId = "0190a5b2c3d47abca123456789abcdef";
constexpr std::string_view kBase = "http://127.0.0.1:9/token/stream";

FakeReply answer(unsigned status, std::string body, net::Headers headers = {}) {
    FakeReply out;
    out.status = static_cast<std::uint16_t>(status);
    out.headers = std::move(headers);
    out.chunks = {std::move(body)};
    return out;
}
FakeReply moved(std::string location) { return answer(302, "", {{"Location", std::move(location)}}); }

struct CharacterAsset : ::testing::Test {
    // Each request is answered by the next reply the test queued, by URL.
    std::string save(std::string url, std::size_t limit = kIdleLimit, std::string id = std::string(kId)) {
        auto client = std::make_shared<FakeHttpClient>([this](const net::Request& request) -> net::Outcome<FakeReply> {
            const auto found = replies.find(request.url);
            if (found == replies.end()) return std::unexpected(testing::connect_failure(request.url));
            return found->second;
        });
        http = client;
        AssetPlace place{cache, client, pool.get_executor(), std::string(kBase), std::nullopt};
        catalog::MediaLink medium{std::move(id), std::move(url)};
        auto saved = testing::run_task(save_character_asset(std::move(place), std::move(medium), limit));
        return saved ? "ok " + *saved : "error " + saved.error();
    }
    // The stored medium, decrypted, or none.
    std::optional<std::string> stored() {
        if (!sealed_object_present(root.path(), SealedKind::characters, kId)) return std::nullopt;
        return serve_sealed_object(cache, kId, std::nullopt).body;
    }
    std::string local() const { return "ok " + object_url(kBase, kId); }

    testing::TempDir root;
    testing::FakeCredentialStore store;
    SealedCache cache{root.path(), &store, std::nullopt};
    boost::asio::thread_pool pool{1};
    std::map<std::string, net::Outcome<FakeReply>> replies;
    std::shared_ptr<FakeHttpClient> http;
};

TEST_F(CharacterAsset, RefusesABadMediumBeforeAnyRequest) {
    const std::string bad = "error " + std::string(kBadMedium);
    struct Case { std::string name; std::string id; std::string url; };
    const Case cases[] = {
        {"id in upper case", "0190A5B2C3D47ABCA123456789ABCDEF", "https://cdn.example/a"},
        {"13th character not 7", "0190a5b2c3d44abca123456789abcdef", "https://cdn.example/a"},
        {"scheme in capitals", std::string(kId), "HTTPS://cdn.example/a"},
        {"ftp", std::string(kId), "ftp://cdn.example/a"},
        {"http to another machine", std::string(kId), "http://cdn.example/a"},
        {"https without a host", std::string(kId), "https://"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(save(c.url, kIdleLimit, c.id), bad);
        EXPECT_EQ(http->count(), 0u);
    }
}

TEST_F(CharacterAsset, StoresTheBodySealedAndAnswersItsLocalAddress) {
    replies["https://cdn.example/a.mp4"] = answer(200, "clip bytes");
    EXPECT_EQ(save("https://cdn.example/a.mp4"), local());
    EXPECT_EQ(stored(), "clip bytes");
    EXPECT_NE(testing::read_text(root.path() / "work/cache/sealed/characters" / std::string(kId)), "clip bytes");
    const auto sent = http->requests().at(0);
    EXPECT_EQ(net::find_header(sent.headers, "Authorization"), nullptr);
    EXPECT_EQ(sent.timeout, std::chrono::milliseconds(60'000));

    // Stored already: answered at once, whatever the address.
    EXPECT_EQ(save("https://elsewhere.example/b.mp4"), local());
    EXPECT_EQ(http->count(), 0u);
}

TEST_F(CharacterAsset, EachFailureHasItsTextAndStoresNothing) {
    replies["https://cdn.example/403"] = answer(403, "no");
    replies["https://cdn.example/big"] = answer(200, std::string(17, 'x'));
    FakeReply cut = answer(200, "part");
    cut.fail_after = testing::timeout_failure("https://cdn.example/cut");
    replies["https://cdn.example/cut"] = cut;
    EXPECT_EQ(save("https://cdn.example/none"), "error 暂时无法连接素材服务。");
    EXPECT_EQ(save("https://cdn.example/403"), "error 素材服务拒绝了请求（403）。");
    EXPECT_EQ(save("https://cdn.example/big", 16), "error 账号服务响应超过限制。");
    EXPECT_EQ(save("https://cdn.example/cut"), "error 账号服务传输中断。");
    EXPECT_EQ(stored(), std::nullopt);
    EXPECT_EQ(save("https://cdn.example/big", 17), local());
    EXPECT_EQ(stored(), std::string(17, 'x'));
}

TEST_F(CharacterAsset, WithoutAKeyTheSealingsTextAnswers) {
    store.fail_reads_with("no Secret Service");
    replies["https://cdn.example/a"] = answer(200, "clip");
    EXPECT_EQ(save("https://cdn.example/a"), "error " + std::string(kKeyringUnavailable));
    EXPECT_EQ(stored(), std::nullopt);
}

TEST_F(CharacterAsset, RedirectsAreFollowedHereByTheSameRule) {
    replies["https://cdn.example/a"] = moved("/b?sig=1#frag");
    replies["https://cdn.example/b?sig=1"] = moved("http://127.0.0.1:8080/c");
    replies["http://127.0.0.1:8080/c"] = answer(200, "after two hops");
    EXPECT_EQ(save("https://cdn.example/a"), local());
    EXPECT_EQ(stored(), "after two hops");

    std::filesystem::remove_all(root.path() / "work/cache/sealed/characters");
    replies["https://cdn.example/plain"] = moved("http://cdn.example/c");
    replies["https://cdn.example/ftp"] = moved("ftp://cdn.example/c");
    replies["https://cdn.example/loop"] = moved("/loop");
    EXPECT_EQ(save("https://cdn.example/plain"), "error " + std::string(kBadMedium));
    EXPECT_EQ(save("https://cdn.example/ftp"), "error " + std::string(kBadMedium));
    EXPECT_EQ(save("https://cdn.example/loop"), "error " + std::string(kNoAnswer));
    EXPECT_EQ(http->count(), static_cast<std::size_t>(kMaxRedirects) + 1);
    EXPECT_EQ(stored(), std::nullopt);
}

TEST(MediumValid, AnIdAndAnHttpsOrLoopbackAddress) {
    struct Case { std::string_view url; bool want; };
    const Case cases[] = {
        {"https://cdn.example/a.mp4?sig=1", true},
        {"http://127.0.0.1:8080/media/x", true},
        {"http://127.8.9.1/x", true},
        {"http://[::1]:9/x", true},
        {"http://LOCALHOST/x", true},
        {"http://cdn.example/x", false},
        {"http://10.0.0.1/x", false},
        {"ftp://cdn.example/x", false},
        {"https://", false},
        {"https:/cdn.example/x", false},
        {"//cdn.example/x", false},
        {"not a url", false},
        {"HTTPS://cdn.example/x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(medium_valid({std::string(kId), std::string(c.url)}), c.want);
    }
}

TEST(RedirectTarget, ResolvesAgainstTheAddressItCameFrom) {
    struct Case { std::string_view from; std::string_view location; std::string want; };
    const Case cases[] = {
        {"https://a.example/x/y", "z", "https://a.example/x/z"},
        {"https://a.example/x/y", "/z?q=1", "https://a.example/z?q=1"},
        {"https://a.example/x", "//b.example/z", "https://b.example/z"},
        {"https://a.example/x", "http://127.0.0.1/z#top", "http://127.0.0.1/z"},
        {"https://a.example/x", "ht tp://bad", "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        EXPECT_EQ(redirect_target(c.from, c.location).value_or("none"), c.want);
    }
}

}  // namespace
}  // namespace tulv::characters::character_asset
