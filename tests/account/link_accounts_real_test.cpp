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

struct LinkStage : PetStage {
    std::optional<PageInspector> inspector;
    std::optional<DevConnections> connections;
};

json in_game(LinkStage& s, const std::string& expression) {
    auto value = s.inspector->evaluate("game", expression, 10s);
    return value ? *value : json{{"inspector failed", value.error()}};
}

constexpr std::string_view kGmailRow = "document.querySelector('.g-accounts [data-toolkit=\"gmail\"]')";

TEST(LinkAccountsReal, GmailLinksThroughTheBrowserAndASecondLaunchAndIsRemovedAgain) {
    LinkStage s;
    const bool ready = s.start([&] {
        s.connections = add_connection_endpoints(s.program->service());
        // The `her` page needs the game progress to draw.
        const DevAccounts& accounts = s.program->accounts();
        DevCompanionOptions companion;
        companion.account_of = [&accounts](std::string_view token) { return accounts.account_of_token(token); };
        add_companion_endpoints(s.program->service(), std::move(companion));
        install_fake_browser(s.program->home());
        return inspect_without_sound(s.inspector);
    });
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
    ASSERT_EQ(s.connections->connections(s.program->player()).size(), 1u);

    // Switched off, it asks first; the removal leaves the account unlinked.
    ASSERT_EQ(in_game(s, std::string(kGmailRow) + ".querySelector('input').click(), true"), true);
    ASSERT_TRUE(wait_until([&] { return in_game(s, "!!document.querySelector('[data-account=\"unlink\"]')") == true; },
                           30s));
    ASSERT_EQ(in_game(s, "document.querySelector('[data-account=\"unlink\"]').click(), true"), true);
    ASSERT_TRUE(wait_until([&] { return in_game(s, state) == "off"; }, 60s)) << s.program->events();
    EXPECT_TRUE(s.connections->connections(s.program->player()).empty());
}

}  // namespace
}  // namespace tulv::testing
