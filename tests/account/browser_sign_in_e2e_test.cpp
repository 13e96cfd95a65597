// The browser sign-ins end to end inside one test process: the real HTTP
// clients over real sockets to the development service (account service,
// relay page and Google stand-ins), the command router with its gate, the
// fake shell recording the address the program opens, and the test playing
// both the browser (it follows the stand-ins' redirects to the loopback
// callback) and the login page (it passes the ID token on to `login`).
#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>

#include "account/saved_sign_in.h"
#include "account/google_sign_in.h"
#include "net/gateway.h"
#include "net/http_client.h"
#include "app/app.h"
#include "support/counted_restart.h"
#include "support/dev_service.h"
#include "support/dev_service_account.h"
#include "support/dev_service_sign_in.h"
#include "support/fake_credential_store.h"
#include "support/in_process_app.h"
#include "support/loopback_browser.h"
#include "support/test_helpers.h"

namespace tulv::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The program on a data root whose one route is the development service;
// Google's endpoints point at the service's stand-ins.
struct SignInProgram : InProcessApp {
    SignInProgram(const std::filesystem::path& root, DevService& service)
        : InProcessApp(root, nullptr,
                       [this, &service](InProcessApp& program, AppGiven& given) {
                           const auto executor = program.runtime.executor();
                           auto http = net::make_client(executor, net::service_client_config()).value();
                           auto oauth = net::make_client(executor, account::google_sign_in::oauth_client_config()).value();
                           given.parts.sign_in = {&saved, http, http, &restarts};
                           given.parts.google_sign_in = {service.url() + std::string(kDevGoogleAuthorizePath),
                                                         service.url() + std::string(kDevGoogleTokenPath), oauth};
                       }),
          saved(store, app->core().logger) {
        install_router();
    }
    ~SignInProgram() override { stop(); }

    // Invokes a command as the login page does; the answer arrives later.
    std::shared_future<shell::InvokeResult> start(std::string command, json args = json::object()) {
        return InProcessApp::start("login", std::move(command), std::move(args));
    }

    // The address the program opened in the browser, once it has.
    std::string opened() {
        std::string url;
        pump([&] {
            for (const auto& line : shell.calls)
                if (line.starts_with("open_external ")) url = line.substr(14);
            return !url.empty();
        });
        return url;
    }

    FakeCredentialStore store;
    account::SavedSignIn saved;
    // A restart asked for ends nothing here.
    CountedRestart restarts;
};

// The browser: GETs the address from the development service (standing in
// for the relay page's host and Google), follows its redirect to the loopback
// callback and gives the page the tab shows.
std::string browse(const DevService& service, const std::string& address) {
    const auto url = parse_opened_url(address);
    if (!url) return "bad address " + address;
    const auto query_at = address.find('?');
    const auto target = url->path + (query_at == std::string::npos ? "" : address.substr(query_at));
    const auto first = browser_exchange(service.port(), get_request(target));
    if (!first.starts_with("HTTP/1.1 302")) return "no redirect: " + first.substr(0, 300);
    const auto location = answer_header(first, "location");
    const auto callback = parse_opened_url(location);
    if (!callback || !callback->port || callback->host != "127.0.0.1") return "bad redirect " + location;
    return browser_exchange(*callback->port, get_request(location.substr(location.find("/oauth/callback"))));
}

struct Flow {
    std::string provider;
    std::string command;
    json args;
};

TEST(BrowserSignInEndToEnd, RelayAndGoogleSignInsEndSignedIn) {
    const Flow flows[] = {
        {"facebook", "bridge_oauth", {{"provider", "facebook"}}},
        {"apple", "bridge_oauth", {{"provider", "apple"}}},
        {"google", "google_oauth", json::object()},
    };
    for (const auto& flow : flows) {
        SCOPED_TRACE(flow.provider);
        auto service = DevService::start({}).value();
        auto accounts = add_account_endpoints(*service);
        add_sign_in_endpoints(*service);
        TempDir root;
        write_file(root / "config/service.json", json{{"routes", {{{"id", "local"}, {"url", service->url()}}}}}.dump());
        SignInProgram program(root.path(), *service);

        auto answer = program.start(flow.command, flow.args);
        const auto address = program.opened();
        ASSERT_FALSE(address.empty());
        const auto page = browse(*service, address);
        EXPECT_TRUE(page.starts_with("HTTP/1.1 200 OK\r\n")) << page.substr(0, 300);
        EXPECT_NE(answer_body(page).find(R"(data-result="success")"), std::string::npos);

        const auto reply = program.finish(answer);
        ASSERT_TRUE(reply.starts_with("ok ")) << reply;
        const auto value = json::parse(reply.substr(3));
        const std::string id_token = value.is_string() ? value.get<std::string>() : value.at("idToken").get<std::string>();
        EXPECT_EQ(id_token, "dev-firebase:" + dev_browser_address(flow.provider));
        if (flow.provider == "google") {
            EXPECT_TRUE(value.at("accessToken").get<std::string>().starts_with("dev-access-"));
            EXPECT_EQ(value.at("firebase").at("authDomain"), kDevAuthDomain);
        }

        // The login page signs in with the token (for Google, the hosted
        // service's stand-in gives the same token back).
        const auto method = flow.provider;
        EXPECT_EQ(program.finish(program.start("login", {{"token", id_token}, {"method", method}})), "ok null");
        EXPECT_TRUE(program.app->core().session.is_signed_in());
        EXPECT_EQ(program.app->core().session.verified_account_identity()->account_id,
                  accounts.account_id(dev_browser_address(flow.provider)));
        EXPECT_EQ(program.store.entry("session-token"), accounts.sessions().back());
    }
}

TEST(BrowserSignInEndToEnd, CancelEndsAWaitingSignIn) {
    auto service = DevService::start({}).value();
    add_account_endpoints(*service);
    add_sign_in_endpoints(*service);
    TempDir root;
    write_file(root / "config/service.json", json{{"routes", {{{"id", "local"}, {"url", service->url()}}}}}.dump());
    SignInProgram program(root.path(), *service);

    auto answer = program.start("google_oauth");
    const auto address = program.opened();
    ASSERT_FALSE(address.empty());
    // The login page's cancel control, pressed until the wait has begun.
    program.pump([&] {
        program.handler(shell::InvokeRequest{"login", "cancel_browser_sign_in", shell::BodyKind::json, "{}"},
                        [](shell::InvokeResult) {});
        return answer.wait_for(0s) == std::future_status::ready;
    });
    EXPECT_EQ(program.finish(answer), "error cancelled");
    // A late redirect of that tab finds nobody listening.
    const auto redirect = parse_opened_url(parse_opened_url(address)->query.at("redirect_uri"));
    EXPECT_EQ(browser_exchange(*redirect->port, get_request("/oauth/callback?code=x")), "no connection");
}

}  // namespace
}  // namespace tulv::testing
