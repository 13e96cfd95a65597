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
#include "support/inspected_game.h"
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
            add_community_page_endpoints(*program);
            return inspect_pages(inspector);
        });
    }
    std::optional<PageInspector> inspector;
};

std::string card(std::string_view id) { return "[data-cm=\"view\"][data-character=\"" + std::string(id) + "\"]"; }

TEST(CommunityReal, TheSquareListsTheServicesCharactersAndChoosingOneMakesHerTheCompanion) {
    CommunityStage s;
    ASSERT_TRUE(s.start_with_square()) << s.failure;
    const InspectedGame game(s, s.inspector);
    ASSERT_GT(s.shown_pet().area(), 0);

    const auto opened = s.inspector->evaluate("pet", invoke_script("open_game", json{{"page", "community"}}));
    ASSERT_TRUE(opened) << opened.error();
    // The first page of the square: twenty cards, newest first, and the
    // button for the next page.
    ASSERT_TRUE(game.shows(card(kDevAsh), 90s)) << game.text() << "; events: " << s.program->events();
    EXPECT_EQ(game.eval("document.querySelectorAll('[data-cm=\"view\"]').length"), 20);
    EXPECT_TRUE(game.shows("[data-cm=\"more\"]"));
    EXPECT_TRUE(game.shows(card(kDevRain) + ".is-current"));
    game.keep_page_shot("community_square");

    // The next page appends the last five.
    ASSERT_TRUE(game.click("[data-cm=\"more\"]"));
    EXPECT_TRUE(wait_until([&] { return game.eval("document.querySelectorAll('[data-cm=\"view\"]').length") == 25; }, 30s))
        << game.text();

    ASSERT_TRUE(open_choose_sheet(game, card(kDevAsh), "……你也喜欢这本书？", "community"));
    const auto shown_before = s.program->logged("player", "character_shown").size();
    ASSERT_TRUE(game.click(".cm-choose button[type=\"submit\"]"));

    // She is the companion: the service holds the choice, the pet shows her,
    // and the page marks her card as the current one.
    EXPECT_TRUE(wait_until([&] { return s.program->characters().chosen(s.program->player()) == std::string(kDevAsh); }, 30s));
    EXPECT_TRUE(wait_until([&] { return s.program->logged("player", "character_shown").size() > shown_before; }, 60s))
        << s.program->events();
    EXPECT_TRUE(game.shows(".cm-profile .g-chip[aria-pressed=\"true\"]", 60s)) << game.text();
}

}  // namespace
}  // namespace tulv::testing
