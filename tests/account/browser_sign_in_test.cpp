// The two browser sign-ins as commands, on fakes: a scripted account service
// and Google token endpoint, the fake shell recording the address opened,
// and the test playing the browser on the real loopback callback.
#include <gtest/gtest.h>

#include "account/firebase_config.h"
#include "account/google_sign_in.h"
#include "account/oauth_callback.h"
#include "account/relay_sign_in.h"
#include "account_env.h"
#include "settings/locale_store.h"
#include "base/runtime.h"
#include "support/dev_service_catalogue.h"
#include "support/loopback_browser.h"

namespace tulv::account {
namespace {

using nlohmann::json;
using testing::FakeReply;
using testing::json_reply;
using testing::OpenedUrl;

constexpr std::string_view kAuthEndpoint = "https://accounts.example/o/auth?hl=zh";
constexpr std::string_view kTokenEndpoint = "https://tokens.example/token";

json config_json(json changes = json::object()) {
    json config{{"apiKey", "key-1"},
                {"authDomain", "auth.example"},
                {"projectId", "tulv-p"},
                {"appId", "1:2:web:3"},
                {"googleDesktopClientId", " 123-abc.apps.googleusercontent.com "},
                {"googleDesktopClientSecret", "\tGOCSPX-s3cr_et-"}};
    for (const auto& [key, value] : changes.items()) {
        if (value.is_null()) config.erase(key);
        else config[key] = value;
    }
    return config;
}

FakeReply body_reply(std::uint16_t status, std::string body) { return FakeReply{status, {}, {std::move(body)}, {}, {}}; }

struct BrowserRun : testing::AccountEnv {
    BrowserRun() : AccountEnv(GoogleEndpoints{std::string(kAuthEndpoint), std::string(kTokenEndpoint)}) {
        auto& texts = fx.app->core().catalogue.state;
        EXPECT_TRUE(settings::locale_store::accept_catalog(texts, testing::development_catalogue().value()));
        EXPECT_TRUE(settings::locale_store::store_locale(texts, "zh"));
    }

    void start(Task<Result<json>> task) { fx.app->spawn(testing::keep_answer(std::move(task), out), "command"); }

    // Plays the main thread until the program opened an address or answered.
    std::optional<OpenedUrl> opened() {
        std::optional<std::string> url;
        pump([&] {
            std::lock_guard lock(fx.shell.record_mutex);
            for (const auto& line : fx.shell.calls)
                if (line.starts_with("open_external ")) url = line.substr(14);
            return url.has_value() || out->has_value();
        });
        if (!url) return std::nullopt;
        return testing::parse_opened_url(*url);
    }

    // "ok <answer JSON>" or "error: <text>".
    std::string answer() {
        if (!pump([&] { return out->has_value(); })) return "no answer";
        const auto& result = **out;
        return result ? "ok " + commands::answer_text(*result) : "error: " + result.error();
    }

    // What the browser tab shows after sending the callback: "success",
    // "failure" (with the catalogue's title) or "none" (closed without a page).
    static std::string page(const std::string& answer) {
        if (answer.empty()) return "none";
        const auto body = testing::answer_body(answer);
        if (body.find(R"(data-result="success")") != std::string::npos &&
            body.find("<h1>登录成功</h1>") != std::string::npos)
            return "success";
        if (body.find(R"(data-result="failure")") != std::string::npos &&
            body.find("<h1>登录没有完成</h1>") != std::string::npos)
            return "failure";
        return "unexpected: " + answer.substr(0, 200);
    }

    std::shared_ptr<testing::Answer<Result<json>>> out = std::make_shared<testing::Answer<Result<json>>>();
};

// Sends the callback query ("{state}" replaced) and gives the page shown.
std::string play_callback(std::uint16_t port, std::string query, const std::string& state) {
    if (const auto at = query.find("{state}"); at != std::string::npos) query.replace(at, 7, state);
    const auto answer = testing::browser_exchange(port, testing::get_request("/oauth/callback?" + query));
    return BrowserRun::page(answer);
}

// ---- Pieces ----

TEST(FirebaseFile, NeedsSixTextMembers) {
    struct Case {
        std::string name;
        std::string body;
        bool ok;
    };
    const Case cases[] = {
        {"complete", config_json().dump(), true},
        {"seventh member", config_json({{"measurementId", "G-1"}}).dump(), true},
        {"no secret", config_json({{"googleDesktopClientSecret", nullptr}}).dump(), false},
        {"number", config_json({{"projectId", 7}}).dump(), false},
        {"repeated key", R"({"apiKey":"a","apiKey":"b"})", false},
        {"trailing text", config_json().dump() + " x", false},
        {"array", "[]", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = firebase_config::read_firebase_file(c.body);
        EXPECT_EQ(file.has_value(), c.ok);
        if (!file) {
            EXPECT_EQ(file.error(), firebase_config::kInvalidConfig);
        }
    }
    // Copied unchanged, written in record order.
    auto file = firebase_config::read_firebase_file(config_json({{"authDomain", " a.example "}}).dump()).value();
    EXPECT_EQ(firebase_config::write_firebase_config(file.firebase),
              R"({"apiKey":"key-1","authDomain":" a.example ","projectId":"tulv-p","appId":"1:2:web:3"})");
}

TEST(GoogleClient, TrimsAndChecksGooglesForms) {
    const std::string suffix(google_sign_in::kClientIdSuffix);
    struct Case {
        std::string id;
        std::string secret;
        std::string want;  // "id|secret" or the error
    };
    const std::string bad(google_sign_in::kInvalidClient);
    const Case cases[] = {
        {" 1-a" + suffix + " ", "\tGOCSPX-x_y-z\n", "1-a" + suffix + "|GOCSPX-x_y-z"},
        {std::string(256 - suffix.size(), 'a') + suffix, "GOCSPX-", std::string(256 - suffix.size(), 'a') + suffix + "|GOCSPX-"},
        {std::string(257 - suffix.size(), 'a') + suffix, "GOCSPX-", bad},
        {"1_a" + suffix, "GOCSPX-x", bad},
        {"REPLACE_WITH_ID" + suffix, "GOCSPX-x", bad},
        {"1.apps.example.com", "GOCSPX-x", bad},
        {"1" + suffix, "GOCSPX-x.y", bad},
        {"1" + suffix, "gocspx-x", bad},
        {"1" + suffix, "GOCSPX-" + std::string(250, 'x'), bad},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id + " / " + c.secret);
        const auto client = google_sign_in::check_google_client(c.id, c.secret);
        EXPECT_EQ(client ? client->id + "|" + client->secret : client.error(), c.want);
    }
}

TEST(GoogleRequests, AuthorizationQueryAndTokenFormInOrder) {
    const google_sign_in::GoogleClient client{"1-a.apps.googleusercontent.com", "GOCSPX-s"};
    const auto redirect = google_sign_in::redirect_uri(41234);
    EXPECT_EQ(redirect, "http://127.0.0.1:41234/oauth/callback");
    EXPECT_EQ(google_sign_in::authorization_url("https://accounts.google.com/o/oauth2/v2/auth", client, redirect,
                                                "CH", "ST"),
              "https://accounts.google.com/o/oauth2/v2/auth?client_id=1-a.apps.googleusercontent.com"
              "&redirect_uri=http%3A%2F%2F127.0.0.1%3A41234%2Foauth%2Fcallback&response_type=code"
              "&scope=openid+email+profile&code_challenge=CH&code_challenge_method=S256&state=ST");
    EXPECT_EQ(google_sign_in::token_form(client, "4/0A b+", "VER", redirect),
              "client_id=1-a.apps.googleusercontent.com&client_secret=GOCSPX-s&code=4%2F0A+b%2B&code_verifier=VER"
              "&grant_type=authorization_code&redirect_uri=http%3A%2F%2F127.0.0.1%3A41234%2Foauth%2Fcallback");
}

TEST(RelayPage, DomainAndAddress) {
    struct Case {
        std::string domain;
        std::string want;
    };
    const Case cases[] = {
        {" auth.example \t", "https://auth.example/desktop-sign-in.html?provider=apple&port=5&state=S-_"},
        {"127.0.0.1", "https://127.0.0.1/desktop-sign-in.html?provider=apple&port=5&state=S-_"},
        {"auth.example:443", "error: 账号服务的登录中转页地址无效。"},
        {"auth.example/x", "error: 账号服务的登录中转页地址无效。"},
        {"auth_example", "error: 账号服务的登录中转页地址无效。"},
        {"  ", "error: 账号服务的登录中转页地址无效。"},
        {"1.2.3.999", "error: 登录中转页地址无效。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.domain);
        auto domain = relay_sign_in::relay_domain(c.domain);
        const auto address =
            domain ? relay_sign_in::relay_page_url(*domain, "apple", 5, "S-_") : Result<std::string>(fail(domain.error()));
        EXPECT_EQ(testing::show(address), address ? "ok: " + c.want : c.want);
    }
}

// ---- google_oauth ----

struct GoogleCase {
    std::string name;
    std::optional<FakeReply> config;            // none: the service is unreachable
    std::string browser;                         // the callback query; "cancel"; "" for none
    std::optional<net::Outcome<FakeReply>> token;  // the token endpoint's reply, when asked
    std::string page;                            // "success", "failure", "none", or "" when no callback
    std::string want;
};

TEST(GoogleOAuth, FailuresAndTheAnswer) {
    const json tokens{{"id_token", "id-1"}, {"access_token", "acc-1"}, {"expires_in", 3599}};
    const std::string code_4096(4096, 'c');
    const GoogleCase cases[] = {
        {"config unreachable", std::nullopt, "", {}, "", "error: 无法连接账号服务，请确认服务已启动后重试。"},
        {"config 503", body_reply(503, "down"), "", {}, "", "error: 登录配置读取失败（HTTP 503）。"},
        {"config without secret", json_reply(200, config_json({{"googleDesktopClientSecret", nullptr}})), "", {}, "",
         "error: 账号服务返回了无效的登录配置。"},
        {"config too long", body_reply(200, std::string(16'385, ' ')), "", {}, "", "error: 账号服务响应超过限制。"},
        {"client id placeholder",
         json_reply(200, config_json({{"googleDesktopClientId", "REPLACE_WITH_ID.apps.googleusercontent.com"}})), "",
         {}, "", "error: 账号服务的 Google 桌面应用 OAuth 配置无效。"},
        {"cancelled", json_reply(200, config_json()), "cancel", {}, "", "error: cancelled"},
        {"access denied", json_reply(200, config_json()), "error=access_denied&code=c&state={state}", {}, "failure",
         "error: Google 登录已取消或未获授权。"},
        {"empty error", json_reply(200, config_json()), "error=&code=c&state={state}", {}, "failure",
         "error: Google 登录已取消或未获授权。"},
        {"no code", json_reply(200, config_json()), "token=t&state={state}", {}, "failure",
         "error: Google 登录没有返回授权码。"},
        {"code too long", json_reply(200, config_json()), "state={state}&code=" + code_4096 + "c", {}, "failure",
         "error: Google 登录没有返回授权码。"},
        {"token endpoint unreachable", json_reply(200, config_json()), "code=c&state={state}",
         std::unexpected(testing::connect_failure(std::string(kTokenEndpoint))), "none",
         "error: 无法连接 Google 登录服务。"},
        {"token endpoint 400", json_reply(200, config_json()), "code=c&state={state}",
         json_reply(400, {{"error", "invalid_grant"}}), "failure", "error: Google 登录凭证交换失败，请重试。"},
        {"token reply too long", json_reply(200, config_json()), "code=c&state={state}",
         body_reply(200, std::string(32'769, ' ')), "none", "error: 账号服务响应超过限制。"},
        {"no access token", json_reply(200, config_json()), "code=c&state={state}",
         json_reply(200, {{"id_token", "id-1"}}), "failure", "error: Google 登录服务返回了无效结果。"},
        {"empty access token", json_reply(200, config_json()), "code=c&state={state}",
         json_reply(200, {{"id_token", "id-1"}, {"access_token", ""}}), "failure",
         "error: Google 登录服务返回了无效凭证。"},
        {"signed in", json_reply(200, config_json()), "state={state}&code=" + code_4096,
         json_reply(200, tokens), "success",
         R"(ok {"idToken":"id-1","accessToken":"acc-1","firebase":{"apiKey":"key-1","authDomain":"auth.example","projectId":"tulv-p","appId":"1:2:web:3"}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BrowserRun run;
        if (c.config) run.queue(*c.config);
        run.start(google_sign_in::google_oauth(run.call()));
        std::string page;
        if (!c.browser.empty()) {
            const auto url = run.opened();
            ASSERT_TRUE(url);
            const auto redirect = testing::parse_opened_url(url->query.at("redirect_uri"));
            ASSERT_TRUE(redirect && redirect->port);
            if (c.token) run.queue(*c.token);
            if (c.browser == "cancel") {
                // Fired until it lands: a cancel while nobody waits is lost.
                run.pump([&] {
                    run.fx.app->core().session.browser_cancel_wake.notify_all();
                    return run.out->has_value();
                });
            } else {
                page = play_callback(*redirect->port, c.browser, url->query.at("state"));
            }
        }
        EXPECT_EQ(run.answer(), c.want);
        EXPECT_EQ(page, c.page);
    }
}

TEST(GoogleOAuth, SendsThePkcePairAndTheTrimmedClient) {
    BrowserRun run;
    run.queue(json_reply(200, config_json()));
    run.start(google_sign_in::google_oauth(run.call()));
    const auto url = run.opened();
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme + "://" + url->host + url->path, "https://accounts.example/o/auth");
    EXPECT_EQ(url->query.at("client_id"), "123-abc.apps.googleusercontent.com");
    EXPECT_EQ(url->query.at("hl"), "zh");
    EXPECT_EQ(url->query.at("scope"), "openid email profile");
    EXPECT_EQ(url->query.at("response_type"), "code");
    EXPECT_EQ(url->query.at("code_challenge_method"), "S256");
    const auto redirect = url->query.at("redirect_uri");
    const auto port = testing::parse_opened_url(redirect)->port.value();
    EXPECT_EQ(redirect, "http://127.0.0.1:" + std::to_string(port) + "/oauth/callback");

    run.queue(json_reply(200, {{"id_token", "id-1"}, {"access_token", "acc-1"}}));
    EXPECT_EQ(play_callback(port, "code=4%2F0Ab+c&state={state}", url->query.at("state")), "success");
    EXPECT_TRUE(run.answer().starts_with("ok "));

    const auto sent = run.client->requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].url, kTokenEndpoint);
    EXPECT_EQ(sent[1].method, net::Method::post);
    EXPECT_EQ(*net::find_header(sent[1].headers, "content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(net::find_header(sent[1].headers, "authorization"), nullptr);
    const auto form = testing::parse_opened_url("http://x/?" + sent[1].body.value()).value();
    EXPECT_EQ(form.query.at("client_secret"), "GOCSPX-s3cr_et-");
    EXPECT_EQ(form.query.at("code"), "4/0Ab c");
    EXPECT_EQ(form.query.at("redirect_uri"), redirect);
    EXPECT_EQ(oauth_callback::code_challenge(form.query.at("code_verifier")), url->query.at("code_challenge"));
    EXPECT_NE(form.query.at("code_verifier"), url->query.at("state"));
}

TEST(GoogleOAuth, RefusesOtherWindowsAndAFailingBrowser) {
    {
        BrowserRun run;
        run.start(google_sign_in::google_oauth(run.call("pet")));
        EXPECT_EQ(run.answer(), "error: 请从登录窗口登录。");
        EXPECT_EQ(run.client->count(), 0u);
    }
    {
        BrowserRun run;
        run.queue(json_reply(200, config_json()));
        run.fx.shell.fail_next("open_external", "no browser");
        run.start(google_sign_in::google_oauth(run.call()));
        EXPECT_EQ(run.answer(), "error: 无法打开系统默认浏览器。");
    }
}

// ---- bridge_oauth ----

struct RelayCase {
    std::string name;
    std::string provider;
    json config;
    std::string browser;  // the callback query; "" for none
    std::string page;
    std::string want;
};

TEST(BridgeOAuth, FailuresAndTheAnswer) {
    const std::string token_6000(6000, 't');
    const RelayCase cases[] = {
        {"google is not relayed", "google", config_json(), "", "", "error: 不支持的登录方式。"},
        {"letter case", "Apple", config_json(), "", "", "error: 不支持的登录方式。"},
        {"config without secret", "apple", config_json({{"googleDesktopClientSecret", nullptr}}), "", "",
         "error: 账号服务返回了无效的登录配置。"},
        {"domain with a port", "apple", config_json({{"authDomain", "a.example:8443"}}), "", "",
         "error: 账号服务的登录中转页地址无效。"},
        {"domain no host", "apple", config_json({{"authDomain", "1.2.3.999"}}), "", "",
         "error: 登录中转页地址无效。"},
        {"cancelled", "apple", config_json(), "error=cancelled&state={state}", "failure", "error: cancelled"},
        {"account exists", "facebook", config_json(), "token=t&error=account_exists&state={state}", "failure",
         "error: account_exists"},
        {"other error", "apple", config_json(), "error=popup_blocked&state={state}", "failure", "error: failed"},
        {"empty error", "apple", config_json(), "error=&token=t&state={state}", "failure", "error: failed"},
        {"code only", "apple", config_json(), "code=c&state={state}", "failure", "error: failed"},
        {"empty token", "apple", config_json(), "token=&state={state}", "failure", "error: failed"},
        {"token too long", "apple", config_json(), "state={state}&token=" + token_6000 + "t", "failure",
         "error: failed"},
        {"signed in", "facebook", config_json({{"authDomain", " auth.example "}}),
         "state={state}&token=" + token_6000, "success", "ok \"" + token_6000 + "\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BrowserRun run;
        run.queue(json_reply(200, c.config));
        run.start(relay_sign_in::bridge_oauth(run.call(), c.provider));
        std::string page;
        if (!c.browser.empty()) {
            const auto url = run.opened();
            ASSERT_TRUE(url);
            EXPECT_EQ(url->scheme + "://" + url->host + url->path, "https://auth.example/desktop-sign-in.html");
            EXPECT_EQ(url->query.at("provider"), c.provider);
            EXPECT_EQ(url->query.at("state").size(), 43u);
            page = play_callback(static_cast<std::uint16_t>(std::stoul(url->query.at("port"))), c.browser,
                                 url->query.at("state"));
        }
        EXPECT_EQ(run.answer(), c.want);
        EXPECT_EQ(page, c.page);
        if (c.provider != "apple" && c.provider != "facebook") {
            EXPECT_EQ(run.client->count(), 0u);
        }
    }
}

// ---- A callback with another state ----

// Any local process can reach the callback port: one that sends a callback
// with a wrong state gets the failure page, and the player's own callback
// that follows still signs in.
TEST(BrowserSignIn, AWrongStateGetsTheFailurePageAndTheSignInGoesOn) {
    struct Case {
        std::string name;
        std::string wrong;
        std::string right;
        std::string want;
    };
    const Case cases[] = {
        {"google", "code=c&state=nope", "code=c&state={state}", R"({"idToken":"id-1","accessToken":"acc-1")"},
        {"relay", "token=t&state=other", "token=t-1&state={state}", R"("t-1")"},
        {"relay without state", "token=t", "token=t-1&state={state}", R"("t-1")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BrowserRun run;
        run.queue(json_reply(200, config_json()));
        const bool google = c.name == "google";
        run.start(google ? google_sign_in::google_oauth(run.call()) : relay_sign_in::bridge_oauth(run.call(), "apple"));
        const auto url = run.opened();
        ASSERT_TRUE(url);
        const auto port = google ? testing::parse_opened_url(url->query.at("redirect_uri"))->port.value()
                                 : static_cast<std::uint16_t>(std::stoul(url->query.at("port")));
        const auto state = url->query.at("state");
        if (google) run.queue(json_reply(200, {{"id_token", "id-1"}, {"access_token", "acc-1"}}));
        EXPECT_EQ(play_callback(port, c.wrong, state), "failure");
        EXPECT_EQ(play_callback(port, c.right, state), "success");
        const auto answer = run.answer();
        EXPECT_TRUE(answer.starts_with("ok " + c.want)) << answer;
    }
}

}  // namespace
}  // namespace tulv::account
