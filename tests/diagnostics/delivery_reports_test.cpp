#include "diagnostics/delivery_reports.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/fake_http.h"
#include "support/test_helpers.h"

namespace tulv::diagnostics::delivery {
namespace {

using nlohmann::json;
using conversation::DeliveryState;
using Context = conversation::reply_queue::ReplyDiagnostics;

constexpr const char* kRoute = "https://svc.example";
constexpr const char* kGrant = "grant-secret-1";

std::string consent_text(std::string_view authorization, std::string_view account = "acc-1", bool enabled = true) {
    return json{{"enabled", enabled}, {"endpoint", kRoute}, {"accountId", account}, {"authorization", authorization}}
        .dump();
}

// A player folder with a consent file, the selected route and a signed-in
// player, each of which a test may change.
struct Player final : ConsentFacts {
    testing::TempDir dir;
    Result<std::optional<std::string>> base_url = std::optional<std::string>(kRoute);
    Result<std::optional<SignedIn>> signed_in = std::optional(SignedIn{"acc-1", " token-1 "});
    Result<bool> route_known = true;

    Result<std::optional<std::string>> consent_base_url() override { return base_url; }
    Result<std::optional<SignedIn>> consent_sign_in() override { return signed_in; }
    Result<bool> consent_route_known(std::string_view url) override {
        return url == kRoute ? route_known : Result<bool>(false);
    }
    Sources sources() { return Sources{.data_dir = dir.path(), .facts = *this}; }
    void write_consent(const std::string& text) {
        std::filesystem::create_directories(dir.path() / "work/diagnostics");
        std::ofstream(dir.path() / std::string(kConsentFile), std::ios::trunc) << text;
    }
};

TEST(DeliveryConsent, TheFileAndItsTexts) {
    const std::string unreadable = "error: 无法读取播放诊断授权。";
    const std::string corrupt = "error: 播放诊断授权文件损坏。";
    struct Case {
        const char* name;
        std::optional<std::string> file;  // none: no file
        std::string want;                 // "enabled" / "disabled" or the error
    };
    const Case cases[] = {
        {"no file", std::nullopt, "disabled"},
        {"enabled", consent_text(kGrant), "enabled"},
        {"an extra key", R"({"enabled":true,"endpoint":"e","accountId":"a","authorization":"x","more":[1]})",
         "enabled"},
        {"enabled as a string", R"({"enabled":"true","endpoint":"e","accountId":"a","authorization":"x"})", corrupt},
        {"a key missing", R"({"enabled":true,"endpoint":"e","accountId":"a"})", corrupt},
        {"a null text", R"({"enabled":true,"endpoint":"e","accountId":null,"authorization":"x"})", corrupt},
        {"a repeated key",
         R"({"enabled":true,"enabled":false,"endpoint":"e","accountId":"a","authorization":"x"})", corrupt},
        {"text after the object", consent_text(kGrant) + " {}", corrupt},
        {"not an object", "[]", corrupt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Player player;
        if (c.file) player.write_consent(*c.file);
        const auto consent = read_delivery_consent(player.dir.path());
        EXPECT_EQ(consent ? (consent->enabled ? "enabled" : "disabled") : "error: " + consent.error(), c.want);
    }
    Player folder;
    std::filesystem::create_directories(folder.dir.path() / std::string(kConsentFile));
    const auto consent = read_delivery_consent(folder.dir.path());
    EXPECT_EQ(consent ? "read" : "error: " + consent.error(), unreadable);
}

TEST(DeliveryConsent, TheCheck) {
    struct Case {
        const char* name;
        std::function<void(Player&)> change;
        std::string consent;
        std::string want;  // "credentials", "none" or the error
    };
    const Case cases[] = {
        {"all holds", [](Player&) {}, consent_text(kGrant), "credentials"},
        {"disabled", [](Player&) {}, consent_text(kGrant, "acc-1", false), "none"},
        {"no route selected", [](Player& p) { p.base_url = std::optional<std::string>(); }, consent_text(kGrant),
         "none"},
        {"the route table unreadable", [](Player& p) { p.base_url = fail("路由表损坏。"); }, consent_text(kGrant),
         "error: 路由表损坏。"},
        {"nobody signed in", [](Player& p) { p.signed_in = std::optional<SignedIn>(); }, consent_text(kGrant), "none"},
        {"an empty token", [](Player& p) { p.signed_in = std::optional(SignedIn{"acc-1", "  "}); },
         consent_text(kGrant), "error: 请登录有效的 Tulv 账号。"},
        {"the endpoint no route", [](Player& p) { p.route_known = false; }, consent_text(kGrant), "none"},
        {"another account", [](Player&) {}, consent_text(kGrant, "acc-2"), "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Player player;
        c.change(player);
        const auto consent = parse_consent(c.consent);
        ASSERT_TRUE(consent);
        const auto checked = consent_credentials(*consent, player.sources());
        const std::string got = !checked ? "error: " + checked.error() : *checked ? "credentials" : "none";
        EXPECT_EQ(got, c.want);
        if (checked && *checked) {
            EXPECT_EQ((*checked)->base_url, kRoute);
            EXPECT_EQ((*checked)->token, "token-1");
        }
    }
}

// No consent: no context and no error; an unreadable consent: its text.
TEST(DeliveryReports, OpeningNeedsAConsentThatHolds) {
    Player player;
    auto none = open_delivery_context(player.sources(), "s", "x", "d");
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    player.write_consent(consent_text(kGrant, "acc-2"));
    none = open_delivery_context(player.sources(), "s", "x", "d");
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    player.write_consent(R"({"enabled":"true","endpoint":"e","accountId":"a","authorization":"x"})");
    const auto broken = open_delivery_context(player.sources(), "s", "x", "d");
    EXPECT_EQ(broken ? "opened" : "error: " + broken.error(), "error: 播放诊断授权文件损坏。");
}

// One delivery's changes, as the conversation passes them: the stored stage
// carries over where a change brings none, the numbers rise from 1, and a
// change after the final one is not reported. The grant's authorization is
// in no report.
TEST(DeliveryReports, ADeliveryFromQueueToPlayed) {
    Player player;
    player.write_consent(consent_text(kGrant));
    auto opened = open_delivery_context(player.sources(), "sess-1", "x-1", "d-1");
    ASSERT_TRUE(opened && *opened);
    auto context = **opened;
    context.trigger = "outreach";
    std::atomic<std::uint64_t> counter{0};
    struct Step {
        DeliveryState state;
        std::optional<std::string_view> stage;
        const char* want_stage;  // nullptr: not reported
    };
    const Step steps[] = {
        {DeliveryState::queued, "queue", "queue"},
        {DeliveryState::generating, "generation", "generation"},
        {DeliveryState::generating, "streaming", "streaming"},
        {DeliveryState::ready, std::nullopt, "streaming"},
        {DeliveryState::playing, "playback", "playback"},
        {DeliveryState::played, "playback", "playback"},
        {DeliveryState::cancelled, "cancelled", nullptr},
    };
    std::uint64_t want_sequence = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(conversation::delivery_state_text(step.state));
        const auto report = record_change(context, counter, "char-1", step.state, step.stage, std::nullopt);
        if (!step.want_stage) {
            EXPECT_FALSE(report);
            continue;
        }
        ASSERT_TRUE(report);
        EXPECT_EQ(report->sequence, ++want_sequence);
        EXPECT_EQ(report->delivery_id, "d-1");
        EXPECT_EQ(report->authorization, kGrant);
        EXPECT_EQ(report->body, json({{"characterId", "char-1"},
                                      {"context",
                                       {{"consent", "delivery"},
                                        {"deliveryId", "d-1"},
                                        {"exchangeId", "x-1"},
                                        {"sessionId", "sess-1"},
                                        {"trigger", "outreach"}}},
                                      {"reason", nullptr},
                                      {"sequence", want_sequence},
                                      {"stage", step.want_stage},
                                      {"state", conversation::delivery_state_text(step.state)}}));
        EXPECT_EQ(report->body.dump().find(kGrant), std::string::npos);
    }
}

// The counter is the process's: two deliveries recorded in turn share one
// rising sequence; a reason goes as given; a context the diagnostics did
// not open (or without a delivery id) reports nothing.
TEST(DeliveryReports, OneCounterForAllDeliveries) {
    Player player;
    player.write_consent(consent_text(kGrant));
    auto a = **open_delivery_context(player.sources(), "s", "x-a", "d-a");
    auto b = **open_delivery_context(player.sources(), "s", "x-b", "d-b");
    std::atomic<std::uint64_t> counter{0};
    const auto sequence = [&](const Context& context, DeliveryState state, std::optional<std::string_view> reason) {
        const auto report = record_change(context, counter, "c", state, std::nullopt, reason);
        return report ? json::array({report->sequence, report->body["reason"]}) : json();
    };
    EXPECT_EQ(sequence(a, DeliveryState::queued, std::nullopt), json::array({1, nullptr}));
    EXPECT_EQ(sequence(b, DeliveryState::queued, std::nullopt), json::array({2, nullptr}));
    EXPECT_EQ(sequence(a, DeliveryState::cancelled, "user_interrupted"), json::array({3, "user_interrupted"}));
    EXPECT_EQ(sequence(b, DeliveryState::generating, std::nullopt), json::array({4, nullptr}));

    const Context foreign{{"s", "x", "d", "user"}, std::make_shared<conversation::reply_queue::DiagnosticsGrant>()};
    EXPECT_TRUE(sequence(foreign, DeliveryState::queued, std::nullopt).is_null());
    auto no_id = b;
    no_id.delivery_id = std::string();
    EXPECT_TRUE(sequence(no_id, DeliveryState::ready, std::nullopt).is_null());
    EXPECT_EQ(counter.load(), 4u);
}

Task<Result<std::uint16_t>> answer(Result<std::uint16_t> status) { co_return status; }

// A change is numbered only once its grant is found to hold: one whose
// consent was replaced or broke takes no number, so the numbers the service
// sees have no holes.
TEST(DeliveryReports, OnlyAChangeThatIsReportedTakesANumber) {
    Player player;
    player.write_consent(consent_text(kGrant));
    auto first = **open_delivery_context(player.sources(), "s", "x-1", "d-1");
    std::atomic<std::uint64_t> counter{0};
    const auto record = [&](const Context& context, DeliveryState state) {
        const auto report = record_consented_change(player.sources(), context, counter, "c", state, std::nullopt,
                                                    std::nullopt);
        return report ? json(report->sequence) : json();
    };
    EXPECT_EQ(record(first, DeliveryState::queued), json(1));
    player.write_consent(R"({"enabled":true})");
    EXPECT_TRUE(record(first, DeliveryState::generating).is_null());
    player.write_consent(consent_text("grant-2"));
    EXPECT_TRUE(record(first, DeliveryState::ready).is_null());
    auto second = **open_delivery_context(player.sources(), "s", "x-2", "d-2");
    EXPECT_EQ(record(second, DeliveryState::queued), json(2));
    EXPECT_EQ(counter.load(), 2u);
}

// Sending: what the service answers, and a consent replaced or broken on the
// way (the first ends without a trace, the second is a failure).
TEST(DeliveryReports, SendingAndItsFailures) {
    struct Case {
        const char* name;
        Result<std::uint16_t> status;
        std::optional<std::string> consent_after;  // the consent file once the change was recorded
        std::optional<std::string> logged;         // the error logged, if any
    };
    const Case cases[] = {
        {"200", std::uint16_t{200}, std::nullopt, std::nullopt},
        {"204", std::uint16_t{204}, std::nullopt, std::nullopt},
        {"404", std::uint16_t{404}, std::nullopt, "播放诊断返回 HTTP 404。"},
        {"503", std::uint16_t{503}, std::nullopt, "播放诊断返回 HTTP 503。"},
        {"no reply", fail("connection refused"), std::nullopt, "播放诊断发送失败，未自动重试。"},
        {"the grant replaced", std::uint16_t{200}, consent_text("grant-2"), std::nullopt},
        {"the consent broken", std::uint16_t{200}, R"({"enabled":"true"})", "播放诊断授权文件损坏。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Player player;
        player.write_consent(consent_text(kGrant));
        auto context = **open_delivery_context(player.sources(), "s", "x", "d-7");
        std::atomic<std::uint64_t> counter{6};
        auto report = record_change(context, counter, "c", DeliveryState::queued, "queue", std::nullopt);
        ASSERT_TRUE(report);
        if (c.consent_after) player.write_consent(*c.consent_after);
        // Keeps each post, answered with the case's status, and each logged failure.
        struct Recorded final : ReportOut {
            explicit Recorded(Result<std::uint16_t> status) : status(std::move(status)) {}
            Task<Result<std::uint16_t>> post_delivery_report(std::string url, std::string token, json body) override {
                posts.emplace_back(std::move(url), std::move(token), std::move(body));
                return answer(status);
            }
            void delivery_report_failed(std::string_view id, json data) override {
                logs.emplace_back(std::string(id), std::move(data));
            }

            Result<std::uint16_t> status;
            std::vector<std::tuple<std::string, std::string, json>> posts;
            std::vector<std::pair<std::string, json>> logs;
        } out(c.status);
        auto& posts = out.posts;
        auto& logs = out.logs;
        Sender sender{.sources = player.sources(), .out = out};
        const json body = report->body;
        testing::run_task(send_delivery_report(sender, std::move(*report)));
        if (c.consent_after) {
            EXPECT_TRUE(posts.empty());
        } else {
            ASSERT_EQ(posts.size(), 1u);
            EXPECT_EQ(std::get<0>(posts[0]), "https://svc.example/api/diagnostics/deliveries");
            EXPECT_EQ(std::get<1>(posts[0]), "token-1");
            EXPECT_EQ(std::get<2>(posts[0]), body);
        }
        if (!c.logged) {
            EXPECT_TRUE(logs.empty());
            continue;
        }
        ASSERT_EQ(logs.size(), 1u);
        EXPECT_EQ(logs[0].first, "d-7");
        EXPECT_EQ(logs[0].second, json({{"error", *c.logged}, {"sequence", 7}}));
    }
}

}  // namespace
}  // namespace tulv::diagnostics::delivery
