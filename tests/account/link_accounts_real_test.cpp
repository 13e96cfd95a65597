// Linking Gmail in the real program, as the player does it from the profile
// page: the development character signed in on a desktop of her own
// (pet_stage.h), the game window opened on the `her` page, the Gmail switch
// turned on in the linked accounts card. The program opens the development
// service's link page in the default browser, which here is a script of the
// test's own registered for http and https links in the program's data
// folders: it fetches the page (which marks the link at the service) and
// runs the program a second time with the `connect` link the page sends it
// on to, a launch that only hands the link to the running program. The card
// then shows the linked address; switched off after the confirmation, the
// link is removed. What the page shows is read through WebKit's inspector.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "support/dev_service_companion.h"
#include "support/dev_service_connections.h"
#include "support/page_inspector.h"
#include "support/pet_desktop.h"
#include "support/pet_program.h"
#include "support/pet_stage.h"

namespace tulv::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

void write_text(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// The default browser of the program's home: fetches the page it is given
// and runs the program with the address the page sends it on to. Every
// visit is noted in browser.log.
void install_fake_browser(const std::filesystem::path& home) {
    const auto script = home / "fake-browser.sh";
    write_text(script, "#!/bin/sh\n"
                       "back=$(curl -s -o /dev/null -w '%{redirect_url}' \"$1\") || exit 1\n"
                       "echo \"$1 $back\" >> '" + (home / "browser.log").string() + "'\n"
                       "exec '" + (home / "program/tulv").string() + "' \"$back\"\n");
    ::chmod(script.c_str(), 0755);
    write_text(home / ".local/share/applications/fake-browser.desktop",
               "[Desktop Entry]\nType=Application\nName=Fake Browser\nExec=" + script.string() +
                   " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n");
    const std::string defaults =
        "[Default Applications]\nx-scheme-handler/http=fake-browser.desktop\n"
        "x-scheme-handler/https=fake-browser.desktop\n";
    write_text(home / ".config/mimeapps.list", defaults);
    write_text(home / ".local/share/applications/mimeapps.list", defaults);
}

// Whether the program's home names a default browser: the machine's own
// desktop names none for http and https, so a home without the fake one
// has no browser to open a page in.
enum class Browser { fake, none };

struct LinkStage : PetStage {
    // Signs `email` in with the service's connections, the game progress and
    // the browser asked for, the pages open to the inspector.
    bool start_linking(std::string email, Browser browser = Browser::fake) {
        return start(
            [this, browser] {
                connections = add_connection_endpoints(program->service());
                // The `her` page needs the game progress to draw.
                const DevAccounts& accounts = program->accounts();
                DevCompanionOptions companion;
                companion.account_of = [&accounts](std::string_view token) { return accounts.account_of_token(token); };
                add_companion_endpoints(program->service(), std::move(companion));
                if (browser == Browser::fake) install_fake_browser(program->home());
                return inspect_without_sound(inspector);
            },
            std::move(email));
    }
    // The link pages the browser visited.
    std::vector<std::string> visits() const { return read_lines(program->home() / "browser.log"); }

    std::optional<PageInspector> inspector;
    std::optional<DevConnections> connections;
};

json in_view(LinkStage& s, std::string_view view, const std::string& expression) {
    return s.inspector->value_or_failure(view, expression);
}
json in_game(LinkStage& s, const std::string& expression) { return in_view(s, "game", expression); }

constexpr std::string_view kGmailRow = "document.querySelector('.g-accounts [data-toolkit=\"gmail\"]')";

TEST(LinkAccountsReal, GmailLinksThroughTheBrowserAndASecondLaunchAndIsRemovedAgain) {
    LinkStage s;
    const bool ready = s.start_linking(std::string(kDevReadyPlayer));
    ASSERT_TRUE(ready) << s.failure;
    ASSERT_GT(s.shown_pet().area(), 0);

    const auto opened = s.inspector->evaluate("pet", invoke_script("open_game", json{{"page", "her"}}));
    ASSERT_TRUE(opened) << opened.error();
    ASSERT_TRUE(wait_until([&] { return in_game(s, "!!document.querySelector('.g-accounts')") == true; }, 90s))
        << "no linked accounts card: "
        << in_game(s, "[document.location.search, document.body.innerText.slice(0, 300)]").dump()
        << "; events: " << s.program->events();
    ASSERT_EQ(in_game(s, "document.querySelector('[data-account=\"expand\"]').click(), true"), true);
    ASSERT_TRUE(wait_until([&] { return in_game(s, "!!" + std::string(kGmailRow)) == true; }, 30s));

    // Switched on: the browser's round trip ends in the program's own link.
    ASSERT_TRUE(wait_until([&] {
        return in_game(s, std::string(kGmailRow) + ".querySelector('input').disabled") == false;
    }, 30s));
    ASSERT_EQ(in_game(s, std::string(kGmailRow) + ".querySelector('input').click(), true"), true);
    const std::string state = std::string(kGmailRow) + "?.dataset.state ?? null";
    ASSERT_TRUE(wait_until([&] { return in_game(s, state) == "on"; }, 90s))
        << in_game(s, std::string(kGmailRow) + "?.textContent ?? null").dump() << "; events: " << s.program->events();
    EXPECT_EQ(in_game(s, std::string(kGmailRow) + ".querySelector('small').textContent"),
              "已关联：mo@gmail.example");
    EXPECT_FALSE(s.program->logged("app", "connect_returned").empty()) << s.program->events();
    const auto visits = s.visits();
    ASSERT_EQ(visits.size(), 1u);
    EXPECT_TRUE(visits[0].starts_with(s.program->service().url() + "/dev/connect/")) << visits[0];
    ASSERT_EQ(s.connections->connections(s.program->player()).size(), 1u);

    // Switched off, it asks first; the removal leaves the account unlinked.
    ASSERT_EQ(in_game(s, std::string(kGmailRow) + ".querySelector('input').click(), true"), true);
    ASSERT_TRUE(wait_until([&] { return in_game(s, "!!document.querySelector('[data-account=\"unlink\"]')") == true; },
                           30s));
    ASSERT_EQ(in_game(s, "document.querySelector('[data-account=\"unlink\"]').click(), true"), true);
    ASSERT_TRUE(wait_until([&] { return in_game(s, state) == "off"; }, 60s)) << s.program->events();
    EXPECT_TRUE(s.connections->connections(s.program->player()).empty());
}

// Without a browser to open a page in, the `her` page says so in the
// core's words: for the Gmail switch and for getting the app on another
// device alike, not that the service could not be reached.
TEST(LinkAccountsReal, WithoutABrowserThePageSaysSo) {
    LinkStage s;
    ASSERT_TRUE(s.start_linking(std::string(kDevReadyPlayer), Browser::none)) << s.failure;
    const auto opened = s.inspector->evaluate("pet", invoke_script("open_game", json{{"page", "her"}}));
    ASSERT_TRUE(opened) << opened.error();
    ASSERT_TRUE(wait_until([&] { return in_game(s, "!!document.querySelector('.g-accounts')") == true; }, 90s))
        << in_game(s, "document.body.innerText.slice(0, 300)").dump() << "; events: " << s.program->events();
    const std::string notice = "document.querySelector('.g-notice:not([hidden]) span')?.textContent ?? null";
    constexpr std::string_view kNoBrowser = "无法打开系统默认浏览器。";

    ASSERT_EQ(in_game(s, "document.querySelector('[data-account=\"expand\"]').click(), true"), true);
    ASSERT_TRUE(wait_until([&] {
        return in_game(s, std::string(kGmailRow) + "?.querySelector('input').disabled ?? null") == false;
    }, 30s));
    ASSERT_EQ(in_game(s, std::string(kGmailRow) + ".querySelector('input').click(), true"), true);
    ASSERT_TRUE(wait_until([&] { return in_game(s, notice) == kNoBrowser; }, 30s))
        << in_game(s, notice).dump() << "; events: " << s.program->events();
    // The switch shows the real state again: nothing is linking.
    ASSERT_TRUE(wait_until([&] { return in_game(s, std::string(kGmailRow) + ".dataset.state") == "off"; }, 30s));
    EXPECT_TRUE(s.visits().empty());
    // Kept once the page painted what it holds now.
    in_game(s, "new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true))))");
    if (const auto box = s.window_box("Tulv")) keep_shot(s.desktop.grab(*box), "no_browser_gmail");

    // An error notice goes at a click; the next one is the get-app row's own.
    ASSERT_EQ(in_game(s, "document.querySelector('.g-notice').click(), true"), true);
    ASSERT_TRUE(wait_until([&] { return in_game(s, notice).is_null(); }, 30s));
    ASSERT_EQ(in_game(s, "document.querySelector('[data-her=\"get-app\"]').click(), true"), true);
    ASSERT_TRUE(wait_until([&] { return in_game(s, notice) == kNoBrowser; }, 30s))
        << in_game(s, notice).dump() << "; events: " << s.program->events();
}

// A new player links Gmail from the first-run window: the head start's
// button opens the link page and the helpful step's card shows the address.
TEST(LinkAccountsReal, TheFirstRunWindowsButtonLinksGmail) {
    LinkStage s;
    ASSERT_TRUE(s.start_linking("linking.first@example.com")) << s.failure;
    auto page = [&] { return in_view(s, "onboarding", "document.querySelector('[data-page]')?.dataset.page ?? null"); };
    ASSERT_TRUE(wait_until([&] { return page() == "name"; }, 90s)) << page().dump() << "; " << s.program->events();
    // A name, then on to the head start.
    ASSERT_EQ(in_view(s, "onboarding",
                      "(() => { const i = document.querySelector('input[name=\"nickname\"]');"
                      " i.value = 'Ada'; i.dispatchEvent(new Event('input', { bubbles: true })); return true; })()"),
              true);
    ASSERT_TRUE(wait_until([&] {
        return in_view(s, "onboarding", "document.querySelector('.ob-primary')?.disabled ?? null") == false;
    }, 30s));
    ASSERT_EQ(in_view(s, "onboarding", "document.querySelector('.ob-primary').click(), true"), true);
    ASSERT_TRUE(wait_until([&] { return page() == "head_start"; }, 30s)) << page().dump();
    ASSERT_TRUE(wait_until([&] {
        return in_view(s, "onboarding", "!!document.querySelector('[data-action=\"connect-email\"]')") == true;
    }, 30s));
    ASSERT_EQ(in_view(s, "onboarding", "document.querySelector('[data-action=\"connect-email\"]').click(), true"),
              true);
    ASSERT_TRUE(wait_until([&] { return page() == "helpful"; }, 30s)) << page().dump();

    const std::string row = "document.querySelector('.g-accounts.is-light [data-toolkit=\"gmail\"]')";
    ASSERT_TRUE(wait_until([&] { return in_view(s, "onboarding", row + "?.dataset.state ?? null") == "on"; }, 90s))
        << in_view(s, "onboarding", row + "?.textContent ?? null").dump() << "; events: " << s.program->events();
    EXPECT_EQ(in_view(s, "onboarding", row + ".querySelector('small').textContent"), "已关联：mo@gmail.example");
    EXPECT_EQ(s.visits().size(), 1u);
    EXPECT_EQ(s.connections->connections(s.program->player()).size(), 1u);
}

}  // namespace
}  // namespace tulv::testing
