#include "account/sign_in.h"

#include <gtest/gtest.h>

#include <functional>

#include "account_env.h"
#include "base/runtime.h"
#include "settings/locale_store.h"

namespace tulv::account::sign_in {
namespace {

using nlohmann::json;
using testing::AccountEnv;
using testing::account_json;
using testing::json_reply;
using testing::show;

std::uint64_t later() { return unix_seconds_now() + 3600; }

json grant_json(std::uint64_t expires_at, json account = account_json()) {
    return json{{"token", "sess-1"}, {"expiresAt", expires_at}, {"account", std::move(account)}, {"created", false}};
}

struct SignInRun : AccountEnv {};

TEST(ReadSessionGrant, AcceptsOnlyAWellFormedLiveGrant) {
    const std::uint64_t now = 1'000;
    struct Case {
        std::string name;
        std::string body;
        bool ok;
    };
    const Case cases[] = {
        {"object", grant_json(now + 1).dump(), true},
        {"array", json::array({"sess-1", now + 1, account_json(), true}).dump(), true},
        {"expires now", grant_json(now).dump(), false},
        {"no created", [] { auto g = grant_json(2'000); g.erase("created"); return g.dump(); }(), false},
        {"token with a blank", [] { auto g = grant_json(2'000); g["token"] = "a b"; return g.dump(); }(), false},
        {"bad account", grant_json(now + 1, account_json("ABC")).dump(), false},
        {"duplicate key", R"({"token":"a","token":"b","expiresAt":2000,"account":{},"created":true})", false},
        {"trailing text", grant_json(now + 1).dump() + " x", false},
        {"array of three", json::array({"sess-1", now + 1, account_json()}).dump(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto grant = read_session_grant(c.body, now);
        EXPECT_EQ(grant.has_value(), c.ok) << (grant ? "" : grant.error());
        if (!grant) {
            EXPECT_EQ(grant.error(), kInvalidGrant);
        }
    }
}

TEST(EmailReasons, RetryAfterAndTheRejection) {
    struct Case {
        std::optional<std::string> header;
        std::optional<std::string> reason;
        std::string want;
    };
    const Case cases[] = {
        {"60", "too_many_attempts", "too_many_attempts:60"},
        {" +7 ", "too_many_attempts", "too_many_attempts:7"},
        {std::nullopt, "too_many_attempts", "too_many_attempts"},
        {"Wed, 21 Oct 2026 07:28:00 GMT", "too_many_attempts", "too_many_attempts"},
        {"60", "invalid_email", "invalid_email"},
        {"60", std::nullopt, "failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header.value_or("(none)"));
        const auto seconds = retry_after_seconds(c.header ? &*c.header : nullptr);
        EXPECT_EQ(email_rejection(c.reason, seconds), c.want);
    }
    EXPECT_TRUE(is_email_reason("signup_limited"));
    EXPECT_FALSE(is_email_reason("account_revoked"));
}

TEST(EmailCodeSend, SucceedsOnlyOn204AndPassesTheServiceCodes) {
    struct Case {
        std::string name;
        net::Outcome<testing::FakeReply> reply;
        std::string want;
        std::string event;
        json logged;
    };
    const Case cases[] = {
        {"204", testing::FakeReply{204, {}, {}, std::nullopt, {}}, "ok", "", nullptr},
        {"200", json_reply(200, json::object()), "error: failed", "mailbox_refused",
         json{{"path", "/api/session/email-code"}, {"status", 200}, {"reason", nullptr}, {"retryAfter", nullptr}}},
        {"429 with Retry-After", json_reply(429, json{{"error", "too_many_attempts"}}, {{"Retry-After", "60"}}),
         "error: too_many_attempts:60", "mailbox_refused",
         json{{"path", "/api/session/email-code"}, {"status", 429}, {"reason", "too_many_attempts"}, {"retryAfter", 60}}},
        {"400 invalid_email", json_reply(400, json{{"error", "invalid_email"}}), "error: invalid_email",
         "mailbox_refused",
         json{{"path", "/api/session/email-code"}, {"status", 400}, {"reason", "invalid_email"}, {"retryAfter", nullptr}}},
        {"400 other code", json_reply(400, json{{"error", "account_revoked"}}), "error: failed", "mailbox_refused",
         json{{"path", "/api/session/email-code"}, {"status", 400}, {"reason", nullptr}, {"retryAfter", nullptr}}},
        {"unreachable", std::unexpected(testing::connect_failure("https://a.example/api/session/email-code")),
         "error: failed", "mailbox_unreached", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SignInRun run;
        run.queue(c.reply);
        EXPECT_EQ(run.answer(email_code_send(run.call(), "  mo@example.com \t", " tt ")), c.want);
        const auto sent = run.client->requests().at(0);
        EXPECT_EQ(sent.url, "https://a.example/api/session/email-code");
        EXPECT_EQ(json::parse(*sent.body), (json{{"email", "mo@example.com"}, {"turnstileToken", " tt "}}));
        EXPECT_EQ(sent.timeout, std::chrono::milliseconds(20'000));
        EXPECT_EQ(net::find_header(sent.headers, "authorization"), nullptr);
        EXPECT_EQ(net::find_header(sent.headers, "x-tulv-device")->size(), 32u);
        EXPECT_EQ(*net::find_header(sent.headers, "x-tulv-client"), "desktop/0.1.28");
        EXPECT_TRUE(net::find_header(sent.headers, "x-tulv-system")->starts_with("Linux "));
        // No locale chosen yet: the header is left out.
        EXPECT_EQ(net::find_header(sent.headers, "accept-language"), nullptr);
        if (!c.event.empty()) {
            ASSERT_TRUE(run.pump([&] { return run.logged(c.event); }));
            if (!c.logged.is_null()) {
                EXPECT_EQ(run.logs_of(c.event)[0], c.logged);
            }
        }
    }
}

TEST(EmailCodeVerify, A200GrantSignsInAndEverythingElseFails) {
    struct Case {
        std::string name;
        net::Outcome<testing::FakeReply> reply;
        std::string want;
    };
    const Case cases[] = {
        {"200 grant", json_reply(200, grant_json(later())), "ok"},
        {"204", testing::FakeReply{204, {}, {}, std::nullopt, {}}, "error: failed"},
        {"200 expired grant", json_reply(200, grant_json(1)), "error: failed"},
        {"400 invalid_code", json_reply(400, json{{"error", "invalid_code"}}), "error: invalid_code"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SignInRun run;
        ASSERT_TRUE(run.fx.shell.create_window(testing::named_window("login")));
        run.queue(c.reply);
        EXPECT_EQ(run.answer(email_code_verify(run.call(), " mo@example.com ", " 246810 ")), c.want);
        EXPECT_EQ(json::parse(*run.client->requests().at(0).body), (json{{"email", "mo@example.com"}, {"code", "246810"}}));
        const bool ok = c.want == "ok";
        EXPECT_EQ(run.fx.app->core().session.is_signed_in(), ok);
        EXPECT_EQ(run.has_saved_file(), ok);
        EXPECT_EQ(run.store.entry("session-token"), ok ? std::optional<std::string>("sess-1") : std::nullopt);
        EXPECT_EQ(run.has_window("login"), !ok);
        if (ok) {
            ASSERT_TRUE(run.pump([&] { return run.logged("tulv_session_persisted"); }));
            EXPECT_EQ(run.logs_of("tulv_session_persisted")[0]["accountId"], testing::kAccountId);
            EXPECT_EQ(verified_profile(run.fx.app->core().account)->id, testing::kAccountId);
            // A second verification once signed in.
            EXPECT_EQ(run.answer(email_code_verify(run.call(), "mo@example.com", "1")), "error: failed");
        }
    }
}

TEST(EmailCodeVerify, RefusesOtherWindowsAndASecondExchange) {
    SignInRun run;
    EXPECT_EQ(run.answer(email_code_verify(run.call("pet"), "a@b.c", "1")), "error: 请从登录窗口登录。");
    EXPECT_EQ(run.answer(email_code_send(run.call("pet"), "a@b.c", "t")), "error: 请从登录窗口登录。");
    auto held = run.fx.app->core().session.try_begin_sign_in();
    EXPECT_EQ(run.answer(email_code_verify(run.call(), "a@b.c", "1")), "error: failed");
    EXPECT_EQ(run.answer(login(run.call(), "id-token", "google")), "error: 正在登录，请稍候。");
    EXPECT_EQ(run.client->count(), 0u);
}

TEST(Login, ExchangesTheTrimmedIdTokenAndSortsTheReplies) {
    struct Case {
        std::string name;
        std::string token;
        std::string method;
        std::optional<net::Outcome<testing::FakeReply>> reply;
        std::string want;
    };
    const Case cases[] = {
        {"200", " id-1 ", "google", json_reply(200, grant_json(later())), "ok"},
        {"capital method", "id-1", "Google", std::nullopt, "error: 不支持的登录方式。"},
        {"blank token", "   ", "apple", std::nullopt, "error: Firebase 登录凭证无效，请重新登录。"},
        {"403 signup_limited", "id-1", "apple", json_reply(403, json{{"error", "signup_limited"}}),
         "error: signup_limited"},
        {"403 revoked", "id-1", "apple", json_reply(403, json{{"error", "account_revoked"}}),
         "error: Firebase 登录无效或账号已被停用，请重新登录。"},
        {"201", "id-1", "facebook", json_reply(201, grant_json(later())), "error: 账号服务暂时不可用，请稍后重试。"},
        {"unreachable", "id-1", "google", std::unexpected(testing::connect_failure("https://a.example/api/session")),
         "error: 无法连接账号服务，请确认服务已启动后重试。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SignInRun run;
        if (c.reply) run.queue(*c.reply);
        EXPECT_EQ(run.answer(login(run.call(), c.token, c.method)), c.want);
        EXPECT_EQ(run.client->count(), c.reply ? 1u : 0u);
        if (c.reply) {
            const auto sent = run.client->requests().at(0);
            EXPECT_EQ(sent.url, "https://a.example/api/session");
            EXPECT_EQ(*net::find_header(sent.headers, "authorization"), "Bearer id-1");
        }
        EXPECT_EQ(run.fx.app->core().session.is_signed_in(), c.want == "ok");
    }
}

TEST(SignInHeaders, EverySignInRequestCarriesThePlayersLocale) {
    struct Case {
        std::string name;
        std::function<Task<Result<>>(SignInRun&)> start;
    };
    const Case cases[] = {
        {"login", [](SignInRun& run) { return login(run.call(), "id-1", "google"); }},
        {"email_code_send", [](SignInRun& run) { return email_code_send(run.call(), "mo@example.com", "t"); }},
        {"email_code_verify", [](SignInRun& run) { return email_code_verify(run.call(), "mo@example.com", "1"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SignInRun run;
        ASSERT_TRUE(settings::locale_store::store_locale(run.fx.app->core().catalogue.state, "en"));
        run.queue(json_reply(400, json{{"error", "invalid_code"}}));
        run.answer(c.start(run));
        ASSERT_EQ(run.client->count(), 1u);
        const auto sent = run.client->requests().at(0);
        EXPECT_EQ(*net::find_header(sent.headers, "x-tulv-client"), "desktop/0.1.28");
        EXPECT_EQ(*net::find_header(sent.headers, "accept-language"), "en");
    }
}

}  // namespace
}  // namespace tulv::account::sign_in
