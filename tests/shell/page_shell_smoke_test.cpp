// The page shell in the real desktop shell: a window of the embedded front
// end mounts its view, and the texts it shows come from the core's
// catalogue (fetched by `get_player_i18n` from the development service,
// accepted by the store, locale saved by `set_player_locale`). Needs a
// display (the suite runs under xvfb-run); one shell per process.
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/as_tuple.hpp>

#include "account/login_window.h"
#include "app/config.h"
#include "net/http_client.h"
#include "settings/locale_command.h"
#include "base/runtime.h"
#include "shell/bridge.h"
#include "shell/shell_linux.h"
#include "support/dev_service.h"
#include "support/test_helpers.h"
#include "shell/web_assets.h"

namespace tulv::shell {
namespace {

using nlohmann::json;

struct Harness {
    testing::TempDir data;
    std::unique_ptr<testing::DevService> service;
    Runtime runtime{2, 2};
    settings::locale_store::Catalogue catalogue;
    std::unique_ptr<Shell> shell;
    std::unique_ptr<Bridge> bridge;
    std::shared_ptr<const settings::locale_command::Source> source;
    std::vector<std::string> commands;
};

Task<void> answer_catalogue(std::shared_ptr<const settings::locale_command::Source> source, std::string label,
                            InvokeReply reply) {
    auto task = settings::locale_command::get_player_i18n(std::move(source), std::move(label));
    auto outcome = co_await std::move(task);
    reply(std::move(outcome));
}

Harness* start() {
    if (!std::getenv("DISPLAY")) return nullptr;
    auto* h = new Harness;
    auto service = testing::DevService::start({0, h->data.path(), true});
    if (!service) {
        ADD_FAILURE() << service.error();
        return h;
    }
    h->service = std::move(*service);
    auto client = net::make_client(h->runtime.executor(), net::service_client_config());
    if (!client) {
        ADD_FAILURE() << client.error();
        return h;
    }
    h->catalogue.http = *client;
    const std::string base = h->service->url();
    h->source = std::make_shared<const settings::locale_command::Source>(settings::locale_command::Source{
        h->catalogue,
        h->data.path(),
        log::Logger(h->data.path() / "work/logs", "smoke"),
        h->runtime.blocking_executor(),
        [base]() -> Result<std::optional<std::string>> { return std::optional<std::string>(base); },
        [](std::string) -> Task<bool> { co_return true; },
        [](std::chrono::seconds seconds) -> Task<void> {
            asio::steady_timer timer(co_await asio::this_coro::executor, seconds);
            auto waited = timer.async_wait(asio::as_tuple(asio::use_awaitable));
            (void)co_await std::move(waited);
        },
        [h](Task<void> task) { spawn(h->runtime.executor(), std::move(task), "refresh_player_i18n"); },
    });

    auto config = shell_config(app::config::generate_context(shell::web_assets::embedded_asset_table()), {"tulv"}, {});
    config.application_id = "app.tulv.pagesmoke.p" + std::to_string(getpid());
    auto started = start_linux_shell(std::move(config));
    if (!started || !started->shell) {
        ADD_FAILURE() << (started ? "forwarded" : started.error());
        return h;
    }
    h->shell = std::move(started->shell);
    h->bridge = std::make_unique<Bridge>(*h->shell, app::config::permission_table());
    h->bridge->set_command_handler([h](InvokeRequest request, InvokeReply reply) {
        h->commands.push_back(request.command);
        if (request.command == "get_player_i18n") {
            spawn(h->runtime.executor(), answer_catalogue(h->source, request.label, std::move(reply)), "catalogue");
        } else if (request.command == "set_player_locale") {
            const auto code = json::parse(request.body).at("locale").get<std::string>();
            auto offered = settings::locale_store::offers_locale(h->catalogue.state, code);
            if (!offered || !*offered) {
                reply(std::unexpected(std::string("不支持所选语言。")));
                return;
            }
            (void)settings::locale_store::store_locale(h->catalogue.state, code);
            reply(json(nullptr));
        } else {
            reply(json(nullptr));  // logs and performance reports
        }
    });
    h->bridge->attach();
    return h;
}

Harness* harness() {
    static Harness* h = start();
    return h;
}

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
    }
    return true;
}

Result<json> eval(const std::string& label, const std::string& body) {
    std::optional<Result<std::string>> out;
    harness()->shell->evaluate_script(label, body, [&](Result<std::string> r) { out = std::move(r); });
    if (!pump_until([&] { return out.has_value(); })) return fail("script timed out");
    if (!*out) return fail(out->error());
    return json::parse(**out, nullptr, false);
}

// Waits until the script gives a non-null value.
json wait_for(const std::string& label, const std::string& body) {
    json value;
    pump_until([&] {
        auto v = eval(label, body);
        if (v && !v->is_null()) value = *v;
        return !value.is_null();
    });
    return value;
}

WindowOptions window(std::string label, std::string view) {
    WindowOptions o;
    o.label = std::move(label);
    o.url = "index.html?view=" + view;
    o.size = {720, 480};
    return o;
}

TEST(PageShellSmoke, LoginViewShowsTheCatalogueTextsOfTheChosenLocale) {
    auto* h = harness();
    if (!h) GTEST_SKIP() << "no display";
    ASSERT_TRUE(h->shell);
    ASSERT_TRUE(h->shell->create_window(window("login", "login")).has_value());

    const json picker = wait_for("login",
                                 "const s = document.querySelector('.language-picker select');"
                                 "return s && document.getElementById('app').dataset.view === 'login' ? "
                                 "{label: s.getAttribute('aria-label'), lang: document.documentElement.lang, "
                                 "title: document.title, options: [...s.options].map(o => o.textContent)} : null;");
    ASSERT_FALSE(picker.is_null()) << "the login view never mounted";

    // The page saved its locale through the core; the texts it shows are the
    // core's texts for that locale.
    const auto code = settings::locale_store::player_locale(h->catalogue.state);
    ASSERT_TRUE(code) << code.error();
    EXPECT_EQ(picker.at("label"), settings::locale_store::player_text(h->catalogue.state, "language").value_or("?"));
    EXPECT_EQ(picker.at("lang"), settings::locale_store::player_locale_tag(h->catalogue.state).value_or("?"));
    EXPECT_EQ(picker.at("title"), "Tulv · " + settings::locale_store::player_text(h->catalogue.state, "signIn.logIn").value_or("?"));
    const auto document = settings::locale_store::current_document(h->catalogue.state);
    ASSERT_TRUE(document);
    // The core writes the document's members in byte order of their names,
    // which is the order the picker lists them in.
    json names = json::array();
    for (const auto& [code, locale] : document->at("locales").items()) names.push_back(locale.at("name"));
    EXPECT_EQ(picker.at("options"), names);
    // The catalogue came from the service once and is cached for the next start.
    EXPECT_EQ(h->service->count("GET", "/api/player-i18n"), 1u);
    EXPECT_TRUE(std::filesystem::exists(h->data.path() / std::string(settings::locale_store::kCacheFile)));
    (void)h->shell->close("login");
}

// The login window opens hidden and is shown when its page says it is ready.
// WebKit draws a hidden page no frames, so readiness that waited for frames
// would come only after the 4 s fallback had shown the window.
TEST(PageShellSmoke, AHiddenLoginPageSaysItIsReadyWhileStillHidden) {
    auto* h = harness();
    if (!h) GTEST_SKIP() << "no display";
    ASSERT_TRUE(h->shell);
    auto& shell = *h->shell;
    auto open = [&] {
        const auto labels = shell.window_labels();
        return std::ranges::find(labels, "login") != labels.end();
    };
    ASSERT_TRUE(pump_until([&] { return !open(); }));  // a login window of an earlier test is gone
    const auto before = h->commands.size();
    ASSERT_TRUE(shell.create_window(account::login_window::login_window_options(shell.monitors())).has_value());
    auto said_ready = [&] { return std::find(h->commands.begin() + before, h->commands.end(), "login_ready") !=
                                   h->commands.end(); };
    EXPECT_TRUE(pump_until(said_ready)) << "the hidden login page never said it is ready";
    EXPECT_EQ(shell.is_visible("login"), false);
    (void)shell.close("login");
}

TEST(PageShellSmoke, UnknownViewShowsTheCatalogueFailureText) {
    auto* h = harness();
    if (!h) GTEST_SKIP() << "no display";
    ASSERT_TRUE(h->shell);
    ASSERT_TRUE(h->shell->create_window(window("chat", "Nothing")).has_value());
    const json text = wait_for("chat", "const p = document.querySelector('.startup-error');"
                                       "return p ? p.textContent : null;");
    EXPECT_EQ(text, settings::locale_store::player_text(h->catalogue.state, "startupFailed").value_or("?"));
    (void)h->shell->close("chat");
}

}  // namespace
}  // namespace tulv::shell
