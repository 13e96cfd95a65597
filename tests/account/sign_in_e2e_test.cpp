// Sign-in end to end inside one test process: the real HTTP client over real
// sockets to the development service, the command router with its gate, the
// fake shell playing the main thread and the login page. Two applications on
// the same data root and credential store stand for two starts of the
// program.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "account/context.h"
#include "account/saved_sign_in.h"
#include "account/session_check.h"
#include "net/gateway.h"
#include "net/http_client.h"
#include "app/app.h"
#include "app/background.h"
#include "app/contexts.h"
#include "support/counted_restart.h"
#include "support/dev_service.h"
#include "support/dev_service_account.h"
#include "support/fake_credential_store.h"
#include "support/in_process_app.h"
#include "support/test_helpers.h"
#include "log/logger.h"

namespace tulv::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// One start of the program on the shared data root and store.
struct Process : InProcessApp {
    // The saved sign-in is made after the application (it takes its
    // logger); the wiring only keeps its address until a sign-in runs.
    Process(const std::filesystem::path& root, os::CredentialStore& store)
        : InProcessApp(root, nullptr,
                       [this](InProcessApp& program, AppGiven& given) {
                           auto http = net::make_client(program.runtime.executor(), net::service_client_config()).value();
                           given.parts.sign_in = {&saved, http, http, &restarts};
                           given.catalogue_http = http;
                       }),
          saved(store, app->core().logger) {
        install_router();
    }
    ~Process() override { stop(); }

    account::SavedSignIn saved;
    CountedRestart restarts;
};

bool logged(const std::filesystem::path& root, std::string_view event) {
    const auto path = root / "work/logs/app.jsonl";
    log::flush_log();
    if (!std::filesystem::exists(path)) return false;
    for (const auto& line : read_lines(path))
        if (!line.empty() && json::parse(line).value("event", "") == event) return true;
    return false;
}

TEST(SignInEndToEnd, AnEmailCodeSignsInAndTheNextStartRestoresTheSession) {
    auto service = DevService::start({}).value();
    auto accounts = add_account_endpoints(*service);
    TempDir root;
    write_file(root / "config/service.json",
               json{{"routes", {{{"id", "local"}, {"url", service->url()}}}}}.dump());
    FakeCredentialStore store;

    {
        Process first(root.path(), store);
        // Before sign-in the gate lets only the sign-in list through.
        EXPECT_EQ(first.invoke("game", "get_player_settings"), "error 请先登录后再使用 Tulv。");
        app::start_background_services(*first.app);
        ASSERT_TRUE(first.pump([&] { return first.shell.windows.contains("login"); }));
        EXPECT_TRUE(first.pump([&] { return logged(root.path(), "session_restore"); }));

        const auto view = first.invoke("login", "login_view");
        // The keys in the record's own order.
        EXPECT_EQ(view, R"(ok {"restore":null,"route":"local","endpoint":")" + service->url() + R"("})");
        EXPECT_EQ(first.invoke("login", "login_ready"), "ok null");
        EXPECT_TRUE(first.shell.windows.at("login").visible);
        // The page loads the texts and the player picks a language first.
        EXPECT_TRUE(first.invoke("login", "get_player_i18n").starts_with("ok "));
        EXPECT_EQ(first.invoke("login", "set_player_locale", {{"locale", " EN "}}), "ok null");

        EXPECT_EQ(first.invoke("login", "email_code_send", {{"email", " mo@example.com "}, {"turnstileToken", "t"}}),
                  "ok null");
        EXPECT_EQ(first.invoke("login", "email_code_verify", {{"email", "mo@example.com"}, {"code", "000000"}}),
                  "error invalid_code");
        EXPECT_EQ(first.invoke("login", "email_code_verify",
                               {{"email", "mo@example.com"}, {"code", std::string(kDevEmailCode)}}),
                  "ok null");
        EXPECT_TRUE(first.app->core().session.is_signed_in());
        // Every sign-in request tells the service the program's version and
        // the player's language.
        const auto sign_ins = accounts.sign_in_requests();
        ASSERT_EQ(sign_ins.size(), 3u);
        for (const auto& request : sign_ins) {
            SCOPED_TRACE(request.path);
            EXPECT_EQ(request.client, "desktop/0.1.28");
            EXPECT_EQ(request.locale, "en");
        }
        EXPECT_FALSE(first.shell.windows.contains("login"));
        EXPECT_EQ(first.app->core().session.verified_account_identity()->account_id, accounts.account_id("mo@example.com"));
        EXPECT_TRUE(first.invoke("game", "get_player_settings").starts_with("ok "));
        EXPECT_TRUE(std::filesystem::exists(root / "config/account.local.json"));
        EXPECT_EQ(read_text(root / "config/account.local.json").find("dev-session"), std::string::npos);
        EXPECT_EQ(store.entry("session-token"), accounts.sessions().back());
    }

    Process second(root.path(), store);
    app::start_background_services(*second.app);
    ASSERT_TRUE(second.pump([&] { return second.app->core().session.is_signed_in(); }));
    EXPECT_TRUE(second.pump([&] { return logged(root.path(), "session_restore_verified"); }));
    // The restore is over: had it wanted the login window, it would be there.
    ASSERT_TRUE(second.pump_until_ended({"session_restore", "session_verify", "show-verified-character"}));
    EXPECT_FALSE(second.shell.windows.contains("login"));

    // The service revokes the session: the check removes the saved sign-in
    // and asks for the restart that brings the login window back.
    accounts.revoke_all();
    // No check is pending (the gateway's flag is its service context's, if one is wired).
    const auto wired = second.app->service();
    ASSERT_FALSE(wired && net::gateway::session_check_pending(*wired));
    account::session_check::start_session_check(*second.app->contexts().account, 403, "account_revoked");
    ASSERT_TRUE(second.pump([&] { return second.restarts.times.load() == 1; }));
    EXPECT_FALSE(std::filesystem::exists(root / "config/account.local.json"));
    EXPECT_FALSE(store.entry("session-token"));
}

}  // namespace
}  // namespace tulv::testing
