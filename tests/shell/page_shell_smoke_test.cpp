// The page shell in the real desktop shell: every view of the embedded front
// end mounts in a window of its label without a script error, a console
// error or a resource the security policy refused, and a picture of each is
// saved beside the build for a person to look at; the texts a view shows
// come from the core's catalogue (fetched by `get_player_i18n` from the
// development service, accepted by the store, locale saved by
// `set_player_locale`). Needs a display (the suite runs under xvfb-run);
// one shell per process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "account/login_window.h"
#include "settings/locale_store.h"
#include "support/dev_service.h"
#include "support/view_host.h"

namespace tulv::shell {
namespace {

using nlohmann::json;
using testing::ViewHost;

ViewHost* host() {
    static std::unique_ptr<ViewHost> h = [] {
        auto started = ViewHost::start("pagesmoke");
        if (!started) {
            if (started.error() != "no display") ADD_FAILURE() << started.error();
            return std::unique_ptr<ViewHost>();
        }
        return std::move(*started);
    }();
    return h.get();
}

std::filesystem::path picture_dir() {
    const char* dir = std::getenv("TULV_BINARY_DIR");
    return dir ? std::filesystem::path(dir) : std::filesystem::temp_directory_path();
}

void close_window(ViewHost& h, const std::string& label) {
    (void)h.shell().close(label);
    h.pump_until([&] {
        auto labels = h.shell().window_labels();
        return std::ranges::find(labels, label) == labels.end();
    });
}

// Ends once what the mount set going has had its turn: the effects (the
// hooks run them after the next frame, or after 100 ms where no frame
// comes, as in a hidden window; a later timer of the same delay fires
// later), the first frames after them, and the commands and log records
// they sent: the page's own request to the core, sent after them, is
// handled after them. Twice, for what the answers to those set going.
constexpr const char* kAfterMount = R"(
const afterFrame = () => new Promise((resolve) => {
  let done = false;
  const go = () => { if (!done) { done = true; setTimeout(resolve); } };
  setTimeout(go, 100);
  requestAnimationFrame(go);
});
const reachCore = () => fetch('ipc://localhost/log_client_event', {
  method: 'POST',
  headers: {'Content-Type': 'application/json', 'X-Tulv-Invoke': '1'},
  body: JSON.stringify({module: 'app', level: 'debug', event: 'smoke_mark', data: {}}),
});
for (let round = 0; round < 2; ++round) {
  await afterFrame();
  await afterFrame();
  await reachCore();
}
return true;)";

WindowOptions window(std::string label, std::string view) {
    WindowOptions o;
    o.label = std::move(label);
    o.url = "index.html?view=" + view;
    o.size = {720, 480};
    return o;
}

TEST(PageShellSmoke, LoginViewShowsTheCatalogueTextsOfTheChosenLocale) {
    auto* h = host();
    if (!h) GTEST_SKIP() << "no display";
    ASSERT_TRUE(h->shell().create_window(window("login", "login")).has_value());

    const json picker = h->wait_for("login",
                                    "const s = document.querySelector('.language-picker select');"
                                    "return s && document.getElementById('app').dataset.view === 'login' ? "
                                    "{label: s.getAttribute('aria-label'), lang: document.documentElement.lang, "
                                    "title: document.title, options: [...s.options].map(o => o.textContent)} : null;");
    ASSERT_FALSE(picker.is_null()) << "the login view never mounted";

    // The page saved its locale through the core; the texts it shows are the
    // core's texts for that locale.
    auto& state = h->locale_state();
    const auto code = settings::locale_store::player_locale(state);
    ASSERT_TRUE(code) << code.error();
    EXPECT_EQ(picker.at("label"), settings::locale_store::player_text(state, "language").value_or("?"));
    EXPECT_EQ(picker.at("lang"), settings::locale_store::player_locale_tag(state).value_or("?"));
    EXPECT_EQ(picker.at("title"), "Tulv · " + settings::locale_store::player_text(state, "signIn.logIn").value_or("?"));
    const auto document = settings::locale_store::current_document(state);
    ASSERT_TRUE(document);
    // The core writes the document's members in byte order of their names,
    // which is the order the picker lists them in.
    json names = json::array();
    for (const auto& [code, locale] : document->at("locales").items()) names.push_back(locale.at("name"));
    EXPECT_EQ(picker.at("options"), names);
    // The catalogue came from the service once and is cached for the next start.
    EXPECT_EQ(h->service().count("GET", "/api/player-i18n"), 1u);
    EXPECT_TRUE(std::filesystem::exists(h->data_dir() / std::string(settings::locale_store::kCacheFile)));
    close_window(*h, "login");
}

// The login window opens hidden and is shown when its page says it is ready.
// WebKit draws a hidden page no frames, so readiness that waited for frames
// would come only after the 4 s fallback had shown the window.
TEST(PageShellSmoke, AHiddenLoginPageSaysItIsReadyWhileStillHidden) {
    auto* h = host();
    if (!h) GTEST_SKIP() << "no display";
    auto& shell = h->shell();
    const auto before = h->commands().size();
    ASSERT_TRUE(shell.create_window(account::login_window::login_window_options(shell.monitors())).has_value());
    auto said_ready = [&] {
        const auto& commands = h->commands();
        return std::any_of(commands.begin() + static_cast<std::ptrdiff_t>(before), commands.end(),
                           [](const testing::ViewCommand& c) { return c.command == "login_ready"; });
    };
    EXPECT_TRUE(h->pump_until(said_ready)) << "the hidden login page never said it is ready";
    EXPECT_EQ(shell.is_visible("login"), false);
    close_window(*h, "login");
}

TEST(PageShellSmoke, UnknownViewShowsTheCatalogueFailureText) {
    auto* h = host();
    if (!h) GTEST_SKIP() << "no display";
    ASSERT_TRUE(h->shell().create_window(window("chat", "Nothing")).has_value());
    const json text = h->wait_for("chat", "const p = document.querySelector('.startup-error');"
                                          "return p ? p.textContent : null;");
    EXPECT_EQ(text, h->player_text("startupFailed"));
    close_window(*h, "chat");
}

// The views that show a capture session's pictures, which no window here has.
const std::set<std::string> kNeedsCapture = {"capture", "pin"};

TEST(PageShellSmoke, EveryViewMountsCleanlyAndIsPictured) {
    auto* h = host();
    if (!h) GTEST_SKIP() << "no display";
    // The name each view gives its root element once mounted.
    const std::map<std::string, std::string> mounted = {
        {"pet", "overlay"}, {"chat", "chat-window"}, {"game", "game"},         {"login", "login"},
        {"onboarding", "onboarding"}, {"update", "update"}, {"film", "film"}, {"capture", "capture"},
        {"pin", "pin"},     {"entrance", "entrance"},
    };
    for (const auto& view : testing::all_views()) {
        SCOPED_TRACE(view.view);
        const auto& label = view.options.label;
        const auto before = h->commands().size();
        ASSERT_TRUE(h->shell().create_window(view.options).has_value());
        const json name = h->wait_for(label, "const app = document.getElementById('app');"
                                             "return app && app.dataset.view ? app.dataset.view : null;");
        EXPECT_EQ(name, mounted.at(view.view));
        // Effects and first frames run after the mount: they have had their
        // chance to fail once the page says so.
        const auto settled = h->eval(label, kAfterMount);
        ASSERT_TRUE(settled.has_value()) << settled.error();
        ASSERT_EQ(*settled, true);
        const auto shown = h->eval(label, "return {error: document.querySelector('.startup-error') !== null,"
                                          "listeners: [...window.__TULV__.listeners.keys()]};");
        ASSERT_TRUE(shown.has_value()) << shown.error();
        EXPECT_EQ((*shown)["error"], false);
        const auto errors = h->error_logs(label, before);
        if (kNeedsCapture.contains(view.view)) {
            // Without a capture session behind it the page says so once, as
            // its mount's failure, and nothing else goes wrong.
            EXPECT_EQ(errors.size(), 1u);
            for (const auto& record : errors) EXPECT_EQ(record.value("event", ""), "mount_failed") << record.dump();
        } else {
            for (const auto& record : errors) ADD_FAILURE() << record.dump();
        }
        const auto picture = picture_dir() / ("view-" + view.view + ".png");
        EXPECT_TRUE(h->screenshot(label, picture)) << picture;
        close_window(*h, label);
    }
}

// The login window is painted on the processor (no GL layers); the pet
// window draws its character with WebGL. Both must still get a context: a
// painted window that lost WebGL, or a pet window made painted by a shared
// option, would show no character.
TEST(PageShellSmoke, WindowsOfEitherCompositingGetWebGL) {
    auto* h = host();
    if (!h) GTEST_SKIP() << "no display";
    const auto views = testing::all_views();
    for (const auto& view : views) {
        if (view.view != "pet" && view.view != "login") continue;
        SCOPED_TRACE(view.view);
        const auto& label = view.options.label;
        ASSERT_TRUE(h->shell().create_window(view.options).has_value());
        const json context = h->wait_for(label, "if (!document.getElementById('app')?.dataset.view) return null;"
                                                "const c = document.createElement('canvas');"
                                                "return (c.getContext('webgl2') || c.getContext('webgl')) !== null;");
        EXPECT_EQ(context, true);
        close_window(*h, label);
    }
    const auto pet = std::ranges::find_if(views, [](const auto& v) { return v.view == "pet"; });
    ASSERT_NE(pet, views.end());
    EXPECT_EQ(pet->options.compositing, Compositing::composited);
}

}  // namespace
}  // namespace tulv::shell
