// The community page in the real program: the ready player (Rain on her
// desktop, pet_stage.h) opens the game window on the community page, whose
// square lists the development service's characters; a card opens the
// character's profile, and choosing her through the choose sheet makes her
// the companion on the desktop. The page is read and clicked through
// WebKit's inspector; the square, the profile and the sheet are kept as
// pictures for a person to look at (TULV_SHOTS_DIR).
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "support/dev_service_community.h"
#include "support/dev_service_companion.h"
#include "support/page_inspector.h"
#include "support/pet_desktop.h"
#include "support/pet_program.h"
#include "support/pet_stage.h"

namespace tulv::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

struct CommunityStage : PetStage {
    bool start_with_square() {
        return start([this] {
            add_community_endpoints(program->service());
            // The game progress the window connects to.
            const DevAccounts& accounts = program->accounts();
            DevCompanionOptions companion;
            companion.account_of = [&accounts](std::string_view token) { return accounts.account_of_token(token); };
            add_companion_endpoints(program->service(), std::move(companion));
            return inspect_pages(inspector);
        });
    }
    json in_game(const std::string& expression) { return inspector->value_or_failure("game", expression); }
    bool shows(const std::string& selector, std::chrono::seconds limit = 30s) {
        const std::string probe = "!!document.querySelector('" + selector + "')";
        return wait_until([&] { return in_game(probe) == true; }, limit);
    }
    bool click(const std::string& selector) { return inspector->click("game", selector); }
    // The window as drawn once the page painted what it holds now.
    void keep_page_shot(const std::string& name) {
        in_game("new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true))))");
        if (const auto box = window_box("Tulv")) keep_shot(desktop.grab(*box), name);
    }
    std::string page_text() { return in_game("document.body.innerText.slice(0, 400)").dump(); }

    std::optional<PageInspector> inspector;
};

std::string card(std::string_view id) { return "[data-cm=\"view\"][data-character=\"" + std::string(id) + "\"]"; }

TEST(CommunityReal, TheSquareListsTheServicesCharactersAndChoosingOneMakesHerTheCompanion) {
    CommunityStage s;
    ASSERT_TRUE(s.start_with_square()) << s.failure;
    ASSERT_GT(s.shown_pet().area(), 0);

    const auto opened = s.inspector->evaluate("pet", invoke_script("open_game", json{{"page", "community"}}));
    ASSERT_TRUE(opened) << opened.error();
    // The first page of the square: twenty cards, newest first, and the
    // button for the next page.
    ASSERT_TRUE(s.shows(card(kDevAsh), 90s)) << s.page_text() << "; events: " << s.program->events();
    EXPECT_EQ(s.in_game("document.querySelectorAll('[data-cm=\"view\"]').length"), 20);
    EXPECT_TRUE(s.shows("[data-cm=\"more\"]"));
    EXPECT_TRUE(s.shows(card(kDevRain) + ".is-current"));
    s.keep_page_shot("community_square");

    // The next page appends the last five.
    ASSERT_TRUE(s.click("[data-cm=\"more\"]"));
    EXPECT_TRUE(wait_until([&] { return s.in_game("document.querySelectorAll('[data-cm=\"view\"]').length") == 25; }, 30s))
        << s.page_text();

    ASSERT_TRUE(s.click(card(kDevAsh)));
    ASSERT_TRUE(s.shows(".cm-profile [data-cm=\"pick\"]")) << s.page_text();
    EXPECT_EQ(s.in_game("document.querySelector('.cm-first')?.textContent"), "……你也喜欢这本书？");
    s.keep_page_shot("community_profile");

    ASSERT_TRUE(s.click(".cm-profile [data-cm=\"pick\"]"));
    ASSERT_TRUE(s.shows(".cm-choose input[name=\"choose-name\"]")) << s.page_text();
    s.keep_page_shot("community_choose");
    const auto shown_before = s.program->logged("player", "character_shown").size();
    ASSERT_TRUE(s.click(".cm-choose button[type=\"submit\"]"));

    // She is the companion: the service holds the choice, the pet shows her,
    // and the page marks her card as the current one.
    EXPECT_TRUE(wait_until([&] { return s.program->characters().chosen(s.program->player()) == std::string(kDevAsh); }, 30s));
    EXPECT_TRUE(wait_until([&] { return s.program->logged("player", "character_shown").size() > shown_before; }, 60s))
        << s.program->events();
    EXPECT_TRUE(s.shows(".cm-profile .cm-chip[aria-pressed=\"true\"]", 60s)) << s.page_text();
}

}  // namespace
}  // namespace tulv::testing
