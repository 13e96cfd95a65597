#include "settings/locale_command.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

#include "net/gateway.h"
#include "net/http_client.h"
#include "base/runtime.h"
#include "support/command_fixture.h"
#include "support/fake_command_calls.h"
#include "support/fake_http.h"
#include "support/test_helpers.h"
#include "log/logger.h"

namespace tulv::settings::locale_command {
namespace {

using Json = nlohmann::json;
using commands::CommandServices;
using testing::Commands;
using testing::FakeHttpClient;
using testing::FakeReply;

const std::string kDocument =
    R"({"defaultLocale":"zh","locales":{"zh":{"tag":"zh-CN","direction":"ltr","name":"中文"}},)"
    R"("messages":{"zh":{"language":"语言"}},"microphone":{"zh":{"title":"麦克风"}}})";
const std::string kOtherDocument = R"({"locales":{"en":{"tag":"en","direction":"ltr"}},"messages":{"en":{}}})";

struct Fixture;

// The fetch's reach as the fixture scripts it.
class ScriptedFetching final : public Fetching {
public:
    explicit ScriptedFetching(Fixture& f) : m_f(f) {}

    Result<std::optional<std::string>> base_url() const override;
    Task<bool> window_open(std::string label) const override;
    Task<void> wait(std::chrono::seconds seconds) const override;
    void start_refresh(Task<void> task) const override;
    net::ServiceHandle service() const override { return nullptr; }

private:
    Fixture& m_f;
};

// One fixture per test: a store, a data folder, a logger, and a scripted
// service; windows close after `open_checks` checks.
struct Fixture {
    Fixture() : logger(root.path() / "work/logs", "session") {}

    std::shared_ptr<const Source> source(FakeHttpClient::Handler handler) {
        http = std::make_shared<FakeHttpClient>(std::move(handler));
        catalogue.http = http;
        return std::make_shared<const Source>(Source{
            catalogue,
            root.path(),
            logger,
            runtime.blocking_executor(),
            std::make_shared<const ScriptedFetching>(*this),
        });
    }

    Result<Json> call(std::shared_ptr<const Source> s) {
        return testing::run_task(get_player_i18n(std::move(s), "login"));
    }

    std::vector<Json> events() const {
        std::vector<Json> out;
        const auto path = root.path() / "work/logs/app.jsonl";
        log::flush_log();
        if (!std::filesystem::exists(path)) return out;
        for (const auto& line : testing::read_lines(path)) out.push_back(Json::parse(line));
        return out;
    }

    void write_cache(const std::string& bytes) {
        testing::write_file(root.path() / std::string(settings::locale_store::kCacheFile), bytes);
    }
    std::string cache() const { return testing::read_text(root.path() / std::string(settings::locale_store::kCacheFile)); }

    testing::TempDir root;
    Runtime runtime;
    log::Logger logger;
    settings::locale_store::Catalogue catalogue;
    std::shared_ptr<FakeHttpClient> http;
    Result<std::optional<std::string>> base_url = std::optional<std::string>("http://127.0.0.1:9");
    std::size_t open_checks = 1000;
    std::vector<std::string> labels_checked;
    std::vector<unsigned> waits;
    std::function<void()> on_wait;
    std::vector<Task<void>> refreshes;
};

Result<std::optional<std::string>> ScriptedFetching::base_url() const { return m_f.base_url; }

Task<bool> ScriptedFetching::window_open(std::string label) const {
    m_f.labels_checked.push_back(label);
    co_return m_f.labels_checked.size() <= m_f.open_checks;
}

Task<void> ScriptedFetching::wait(std::chrono::seconds seconds) const {
    m_f.waits.push_back(static_cast<unsigned>(seconds.count()));
    if (m_f.on_wait) m_f.on_wait();
    co_return;
}

void ScriptedFetching::start_refresh(Task<void> task) const { m_f.refreshes.push_back(std::move(task)); }

net::Outcome<FakeReply> reply(std::uint16_t status, std::string body) {
    FakeReply r;
    r.status = status;
    r.chunks = {std::move(body)};
    return r;
}

TEST(GetPlayerI18n, FetchesAcceptsCachesAndThenAnswersFromMemory) {
    Fixture f;
    auto s = f.source([](const net::Request& request) {
        EXPECT_EQ(request.url, "http://127.0.0.1:9/api/player-i18n");
        EXPECT_EQ(net::find_header(request.headers, "authorization"), nullptr);
        EXPECT_EQ(request.timeout, std::chrono::milliseconds(10'000));
        return reply(200, kDocument);
    });
    auto first = f.call(s);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(*first, Json::parse(kDocument));
    EXPECT_EQ(f.cache(), kDocument);  // the service's bytes, unchanged
    EXPECT_EQ(f.labels_checked, std::vector<std::string>{"login"});

    auto second = f.call(s);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, Json::parse(kDocument));
    EXPECT_EQ(f.http->count(), 1u);
    EXPECT_TRUE(f.events().empty());
    EXPECT_TRUE(f.refreshes.empty());
}

TEST(GetPlayerI18n, GoodCacheAnswersAtOnceAndStartsOneRefresh) {
    Fixture f;
    f.write_cache(kDocument);
    auto s = f.source([](const net::Request&) { return reply(200, kOtherDocument); });
    auto answer = f.call(s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, Json::parse(kDocument));
    EXPECT_EQ(f.http->count(), 0u);
    ASSERT_EQ(f.refreshes.size(), 1u);
    EXPECT_TRUE(f.catalogue.refreshing);

    // A call that passes the cache while the refresh runs starts none.
    f.catalogue.state.document.lock_ignoring_poison()->reset();
    ASSERT_TRUE(f.call(s));
    EXPECT_EQ(f.refreshes.size(), 1u);

    testing::run_task(std::move(f.refreshes[0]));
    EXPECT_FALSE(f.catalogue.refreshing);
    EXPECT_EQ(f.cache(), kOtherDocument);
    EXPECT_EQ(*settings::locale_store::current_document(f.catalogue.state), Json::parse(kOtherDocument));
    EXPECT_TRUE(f.events().empty());
}

TEST(GetPlayerI18n, FailedRefreshChangesNothingAndClearsTheFlag) {
    Fixture f;
    f.write_cache(kDocument);
    auto s = f.source([](const net::Request&) { return reply(503, "busy"); });
    ASSERT_TRUE(f.call(s));
    ASSERT_EQ(f.refreshes.size(), 1u);
    testing::run_task(std::move(f.refreshes[0]));
    EXPECT_FALSE(f.catalogue.refreshing);
    EXPECT_EQ(f.cache(), kDocument);
    EXPECT_TRUE(f.events().empty());
}

TEST(GetPlayerI18n, BadCacheIsPassedOverSilently) {
    struct Case {
        const char* name;
        std::string cache;
    };
    const Case cases[] = {{"not json", "{"}, {"refused", R"({"locales":{},"messages":{}})"}, {"a number", "3"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.write_cache(c.cache);
        auto s = f.source([](const net::Request&) { return reply(200, kDocument); });
        auto answer = f.call(s);
        ASSERT_TRUE(answer);
        EXPECT_EQ(*answer, Json::parse(kDocument));
        EXPECT_EQ(f.http->count(), 1u);
        EXPECT_TRUE(f.refreshes.empty());
        EXPECT_TRUE(f.events().empty());
    }
}

TEST(GetPlayerI18n, FinalFailuresEndTheCallWithTheirText) {
    struct Case {
        const char* name;
        std::function<net::Outcome<FakeReply>(const net::Request&)> handler;
        std::string want;
    };
    const std::string big(kBodyLimit + 1, ' ');
    const Case cases[] = {
        {"404", [](const net::Request&) { return reply(404, "no"); }, "玩家语言配置请求失败（HTTP 404）。"},
        {"not json", [](const net::Request&) { return reply(200, "<html>"); }, "玩家语言配置协议错误。"},
        {"refused", [](const net::Request&) { return reply(200, R"({"locales":{},"messages":{}})"); },
         "玩家语言配置无效。"},
        {"too long", [big](const net::Request&) { return reply(200, big); }, "账号服务响应超过限制。"},
        {"other client failure",
         [](const net::Request&) -> net::Outcome<FakeReply> {
             return std::unexpected(net::TransportFailure{{}, net::TransportError::other, "redirects"});
         },
         "无法读取玩家语言配置。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        auto s = f.source(c.handler);
        auto answer = f.call(s);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), c.want);
        EXPECT_EQ(f.http->count(), 1u);
        EXPECT_TRUE(f.waits.empty());
        EXPECT_FALSE(std::filesystem::exists(f.root.path() / std::string(settings::locale_store::kCacheFile)));
        EXPECT_FALSE(settings::locale_store::current_document(f.catalogue.state));
    }
}

TEST(GetPlayerI18n, BodyOfExactlyTheLimitIsRead) {
    Fixture f;
    std::string body = kDocument;
    body.append(kBodyLimit - body.size(), ' ');
    auto s = f.source([body](const net::Request&) { return reply(200, body); });
    EXPECT_TRUE(f.call(s));
}

TEST(GetPlayerI18n, NoServiceOrRouteTableErrorEndsTheCall) {
    Fixture f;
    f.base_url = std::optional<std::string>();
    auto s = f.source([](const net::Request&) { return reply(200, kDocument); });
    EXPECT_EQ(f.call(s).error(), "未配置账号服务。");
    f.base_url = fail("无法读取随包的服务配置。");
    EXPECT_EQ(f.call(s).error(), "无法读取随包的服务配置。");
    EXPECT_EQ(f.http->count(), 0u);
}

TEST(GetPlayerI18n, RetriesWithGrowingPausesUntilTheWindowCloses) {
    Fixture f;
    f.open_checks = 8;
    auto s = f.source([](const net::Request&) { return reply(503, "busy"); });
    auto answer = f.call(s);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "玩家窗口已关闭。");
    EXPECT_EQ(f.waits, (std::vector<unsigned>{5, 10, 15, 20, 25, 30, 30, 30}));
    EXPECT_EQ(f.http->count(), 8u);
    const auto events = f.events();
    ASSERT_EQ(events.size(), 8u);
    EXPECT_EQ(events[0].at("event"), "player_i18n_retry");
    EXPECT_EQ(events[0].at("level"), "warn");
    EXPECT_EQ(events[0].at("data"),
              Json::parse(R"({"attempt":1,"reason":"http","retrySeconds":5,"status":503,"window":"login"})"));
    EXPECT_EQ(events[7].at("data").at("attempt"), 8);
    // One request id for the whole call.
    EXPECT_EQ(events[0].at("requestId"), events[7].at("requestId"));
    EXPECT_EQ(events[0].at("requestId").get<std::string>().size(), 36u);
}

TEST(GetPlayerI18n, ClosedWindowBeforeTheFirstAttemptSendsNothing) {
    Fixture f;
    f.open_checks = 0;
    auto s = f.source([](const net::Request&) { return reply(200, kDocument); });
    EXPECT_EQ(f.call(s).error(), "玩家窗口已关闭。");
    EXPECT_EQ(f.http->count(), 0u);
}

TEST(GetPlayerI18n, RecoveryAfterRetriesIsLogged) {
    Fixture f;
    int calls = 0;
    auto s = f.source([&calls](const net::Request& request) -> net::Outcome<FakeReply> {
        if (++calls == 1) return std::unexpected(testing::connect_failure(request.url));
        if (calls == 2) return reply(429, "");
        return reply(200, kDocument);
    });
    ASSERT_TRUE(f.call(s));
    const auto events = f.events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].at("data").at("reason"), "connect");
    EXPECT_EQ(events[0].at("data").at("status"), nullptr);
    EXPECT_EQ(events[1].at("data").at("reason"), "http");
    EXPECT_EQ(events[1].at("data").at("status"), 429);
    EXPECT_EQ(events[2].at("event"), "player_i18n_recovered");
    EXPECT_EQ(events[2].at("data"), Json::parse(R"({"attempt":3,"window":"login"})"));
}

TEST(GetPlayerI18n, TimeoutWithACacheThatAppearedAnswersFromIt) {
    Fixture f;
    auto s = f.source([&f](const net::Request& request) -> net::Outcome<FakeReply> {
        f.write_cache(kDocument);
        return std::unexpected(testing::timeout_failure(request.url));
    });
    auto answer = f.call(s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, Json::parse(kDocument));
    EXPECT_TRUE(f.waits.empty());
    EXPECT_TRUE(f.refreshes.empty());
    const auto events = f.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].at("event"), "player_i18n_cached");
    EXPECT_EQ(events[0].at("data"), Json::parse(R"({"reason":"timeout","status":null,"window":"login"})"));
}

TEST(GetPlayerI18n, CacheWriteFailureIsLoggedAndTheCatalogueAnswered) {
    Fixture f;
    std::filesystem::create_directories(f.root.path() / std::string(settings::locale_store::kCacheFile) / "x");
    auto s = f.source([](const net::Request&) { return reply(200, kDocument); });
    ASSERT_TRUE(f.call(s));
    const auto events = f.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].at("event"), "player_i18n_cache_save_failed");
    EXPECT_EQ(events[0].at("data"), Json::parse(R"({"error":"无法更新语言缓存。"})"));
}

TEST(LocaleStoreWiring, OffersAndStoresThroughTheCatalogue) {
    struct Locale final : CatalogueLocale {
        using CatalogueLocale::CatalogueLocale;
        void refresh_catalogue(std::string) override {}
    };
    settings::locale_store::Catalogue catalogue;
    Locale store(catalogue);
    EXPECT_EQ(store.offers("zh"), Result<bool>(false));
    ASSERT_TRUE(settings::locale_store::accept_catalog(catalogue.state, Json::parse(kDocument)));
    EXPECT_EQ(store.offers("zh"), Result<bool>(true));
    EXPECT_EQ(store.store("zh"), Result<bool>(true));
    EXPECT_EQ(settings::locale_store::player_text(catalogue.state, "language"), "语言");
}

TEST(SetPlayerLocale, StoresTheNormalisedTagAndRefreshesOnChange) {
    struct Store final : commands::LocaleStore, testing::NoFollowUps {
        Result<bool> offers(std::string_view tag) override { return offered.contains(std::string(tag)); }
        Result<bool> store(const std::string& tag) override {
            const bool changed = stored != tag;
            stored = tag;
            return changed;
        }
        void refresh_catalogue(std::string tag) override { refreshed.push_back(std::move(tag)); }
        void tray_sync() override { ++tray; }

        std::set<std::string> offered{"zh-cn", "en"};
        std::optional<std::string> stored;
        std::vector<std::string> refreshed;
        int tray = 0;
    };
    auto store = std::make_shared<Store>();
    CommandServices services;
    services.locale = store;
    services.settings = store;
    Commands c(std::move(services));

    EXPECT_EQ(c.invoke("pin-2", "set_player_locale", R"({"locale":" ZH-CN "})"), "ok: null");
    EXPECT_EQ(store->stored, "zh-cn");
    EXPECT_EQ(c.invoke("pet", "set_player_locale", R"({"locale":"zh-cn"})"), "ok: null");
    EXPECT_EQ(store->refreshed, std::vector<std::string>{"zh-cn"});
    EXPECT_EQ(store->tray, 2);
    EXPECT_EQ(c.invoke("pet", "set_player_locale", R"({"locale":"fr"})"), "error: 不支持所选语言。");
    EXPECT_EQ(c.invoke("pet", "set_player_locale", R"({"locale":"En"})"), "ok: null");
    EXPECT_EQ(store->refreshed, (std::vector<std::string>{"zh-cn", "en"}));
    EXPECT_EQ(store->tray, 3);
}

TEST(SetPlayerLocale, WithoutACatalogueEveryTagIsUnsupported) {
    Commands c;
    EXPECT_EQ(c.invoke("pet", "set_player_locale", R"({"locale":"zh-cn"})"), "error: 不支持所选语言。");

    struct Unreadable final : commands::LocaleStore {
        Result<bool> offers(std::string_view) override { return fail("无法读取玩家语言。"); }
        Result<bool> store(const std::string&) override { return fail("无法保存玩家语言。"); }
        void refresh_catalogue(std::string) override {}
    };
    CommandServices broken;
    broken.locale = std::make_shared<Unreadable>();
    Commands d(std::move(broken));
    EXPECT_EQ(d.invoke("pet", "set_player_locale", R"({"locale":"zh-cn"})"), "error: 无法读取玩家语言。");
}

}  // namespace
}  // namespace tulv::settings::locale_command
