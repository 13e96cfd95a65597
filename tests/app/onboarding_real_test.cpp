// The first-run window in the real program, as a new player meets it: a new
// address signs in through the login window (pet_program.h) on a desktop of
// its own (pet_stage.h), and the pointer answers the questions inside the
// cloud, chooses the first character, names and shapes her, hears her
// introduction and finishes; she then makes her entrance, says her arrival
// line and stays drawn in the pet window. The window is cut to the cloud:
// beside it the desktop shows. What the page did is read from the program's
// logs, not through WebKit's inspector: a page that was inspected and then
// closed takes the shared web process down a moment later (WebKitGTK 2.50),
// and with it her entrance. Pictures of the screen are kept under
// $TULV_SHOTS_DIR when set.
#include <gtest/gtest.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "shell/config.h"
#include "support/dev_service_characters.h"
#include "support/first_run.h"
#include "support/pet_desktop.h"
#include "support/pet_program.h"
#include "support/pet_stage.h"
#include "support/process_family.h"

#include "support/xlib.h"

namespace tulv::testing {
namespace {

using namespace std::chrono_literals;
using namespace pet_desktop;
using nlohmann::json;
using namespace first_run;

TEST(OnboardingReal, ANewPlayerAnswersInTheCloudMeetsHerAndSheMakesHerEntrance) {
    PetStage stage;
    const bool ready = stage.start(
        [&] {
            // Her intro plays and her entrance ends all the same.
            return without_sound();
        },
        "first.run@example.com");
    ASSERT_TRUE(ready) << stage.failure;
    Desktop& desktop = stage.desktop;
    PetProgram& program = *stage.program;

    Box box;
    ASSERT_NO_FATAL_FAILURE(open_first_run(stage, box));
    // The cloud is drawn in the middle; outside it the desktop shows.
    const auto cut_to_cloud = [&] {
        const auto picture = desktop.grab(box);
        return shows_root(picture.at(box.x + 4, box.y + 4)) &&
               shows_root(picture.at(box.x + box.width - 4, box.y + box.height - 4)) &&
               !shows_root(picture.at(box.x + box.width / 2, box.y + box.height / 2));
    };
    EXPECT_TRUE(wait_until(cut_to_cloud, 20s)) << program.events();
    keep_shot(desktop.grab(box), "onboarding-questions");
    keep_shot(desktop.grab({0, 0, kScreenWidth, kScreenHeight}), "onboarding-on-the-screen");

    ASSERT_NO_FATAL_FAILURE(answer_the_questions(program, box));
    const auto answers = program.onboarding().questionnaire().dump();
    for (const char* first_option : {"\"music\"", "\"home\"", "\"listen\""})
        EXPECT_NE(answers.find(first_option), std::string::npos) << answers;
    EXPECT_TRUE(program.onboarding().profile().is_null()) << "the basics are saved only at the finish";

    ASSERT_NO_FATAL_FAILURE(meet_the_first_character(program, box));
    // Her first line is heard: the core fetched its clip from the service,
    // and the page played it to its end through the asset protocol.
    EXPECT_GE(program.onboarding().intro_calls(), 1);
    ASSERT_NO_FATAL_FAILURE(hear_her_and_finish(stage, box));
    EXPECT_TRUE(clip_fetched(program, "intro-0.mp3"));
    // The first card is Rain: her name (offered, kept) and her persona are held.
    EXPECT_TRUE(program.onboarding().name(kDevRain).has_value());
    const auto persona = program.onboarding().persona(kDevRain);
    ASSERT_TRUE(persona.has_value());
    EXPECT_EQ(persona->value("bond", ""), "friend") << persona->dump();
    EXPECT_TRUE(persona->value("custom", json()).is_object()) << persona->dump();

    // The finish hands her over to her entrance: its window is made for this
    // first meeting with the chosen bond and her arrival is asked for.
    ASSERT_TRUE(wait_until([&] { return !entrance_lines(program, "arrival_submitted").empty(); }, 30s))
        << program.events();
    const auto opened = entrance_lines(program, "entrance_opened");
    ASSERT_EQ(opened.size(), 1u) << program.events();
    EXPECT_EQ(opened[0].value("source", ""), "onboarding") << opened[0].dump();
    EXPECT_EQ(opened[0].value("bond", ""), "friend") << opened[0].dump();
    EXPECT_EQ(entrance_lines(program, "arrival_submitted")[0].value("source", ""), "onboarding");

    // The entrance plays to its end; no watchdog had to end it.
    EXPECT_NO_FATAL_FAILURE(wait_for_her_arrival(stage));
    for (const auto* event : {"entrance_failed", "entrance_not_ready", "entrance_timed_out", "arrival_skipped"})
        EXPECT_TRUE(entrance_lines(program, event).empty()) << event << "; " << program.events();
    // The sign-in, first-run and entrance windows each ran in a web process
    // of their own, which ended with them: only the lasting windows' one
    // stays, with what it holds.
    EXPECT_TRUE(wait_until([&] { return web_process_count(program.pid()) == 1; }, 30s))
        << web_process_count(program.pid()) << " web processes";

    // She stays on the desktop: her colours inside her outline where her
    // clips draw, the desktop beside her. Her line's bubble stays while the
    // pointer is near her (the finish was clicked close by) and overlaps her
    // edge: the pointer goes away so that the bubble leaves.
    ASSERT_EQ(std::system("xdotool mousemove 0 0"), 0);
    const Box pet = stage.shown_pet();
    const Box zone = clip_zone(pet);
    std::optional<Box> her;
    ColourShare share;
    const auto drawn = [&] {
        const auto picture = desktop.grab(zone);
        her = picture.drawn_bounds();
        if (!her) return false;
        share = her_colours_inside(picture, *her);
        return share.hers * 100 > share.inner * 98;
    };
    const bool shown = wait_until(drawn, 30s);
    // What she played and said meanwhile, and the picture, say which clip
    // or which layer over her took the rest of her outline.
    EXPECT_TRUE(shown) << (her ? std::to_string(share.hers) + " of " + std::to_string(share.inner) +
                                     " pixels in her colours"
                               : std::string("nothing of her is drawn"))
                       << "; requested: " << json(program.logged("player", "source_requested")).dump()
                       << "; events: " << program.events();
    keep_shot(desktop.grab(pet), shown ? "onboarding-pet-after" : "onboarding-pet-not-drawn");
    ASSERT_TRUE(her.has_value());
    EXPECT_LT(her->width, zone.width) << "the stage is drawn, not her outline";
}

// `scripts/run` keeps the service's folder, and the service keeps what the
// player gave during onboarding there: after the service was stopped and
// started again on that folder, the program's next start restores the
// session and shows her at once, with the names given before.
TEST(OnboardingReal, AfterTheServiceStartedAgainOnItsFolderTheNextStartShowsHerWithTheNamesGiven) {
    PetStage stage;
    ASSERT_TRUE(stage.start([] { return without_sound(); }, "second.run@example.com")) << stage.failure;
    PetProgram& program = *stage.program;
    Box box;
    ASSERT_NO_FATAL_FAILURE(open_first_run(stage, box));
    ASSERT_NO_FATAL_FAILURE(answer_the_questions(program, box));
    ASSERT_NO_FATAL_FAILURE(meet_the_first_character(program, box));
    // Everything is saved once the window has gone (the finish comes last);
    // the player quits during her entrance, which is not this test's matter.
    ASSERT_NO_FATAL_FAILURE(hear_her_and_finish(stage, box));
    const std::string player = program.player();
    ASSERT_FALSE(player.empty());
    const DevPlayer given = program.service().players().get(player);
    ASSERT_TRUE(given.profile.is_object());
    ASSERT_EQ(given.character, std::string(kDevRain));
    ASSERT_TRUE(given.names.contains(kDevRain));
    ASSERT_TRUE(given.personas.contains(kDevRain));

    EXPECT_EQ(program.stop(), 0);
    const auto root = program.data_root();
    const auto restarted = program.restart_service();
    ASSERT_TRUE(restarted) << restarted.error();
    // What the program kept of the account and the catalogue goes: what the
    // next start knows of her comes from the service alone.
    std::filesystem::remove(root / "work/cache/account.json");
    std::filesystem::remove(root / "work/cache/characters/catalog.json");
    const auto started = program.start();
    ASSERT_TRUE(started) << started.error();

    // She is shown, and the first-run window is not: the start opens one or
    // the other.
    ASSERT_EQ(std::system("xdotool mousemove 0 0"), 0);
    const Box pet = stage.shown_pet();
    EXPECT_GT(pet.width, 0);
    EXPECT_FALSE(stage.window_box(kOnboardingTitle).has_value()) << program.events();
    EXPECT_TRUE(program.logged("app", "onboarding_screen_enter").empty()) << program.events();

    // The account the program now holds carries the basics and the choice
    // given before; the catalogue it fetched names her as she was named.
    const auto cached = json::parse(read_text(root / "work/cache/account.json"), nullptr, false);
    for (const char* key : {"nickname", "familyName", "birthDate", "gender", "partnerGender"})
        EXPECT_EQ(cached.value(key, json()), given.profile.value(key, json())) << key << ": " << cached.dump();
    EXPECT_EQ(cached.value("currentCharacterId", json()), std::string(kDevRain)) << cached.dump();
    EXPECT_EQ(cached.value("questionnaire", json()), given.questionnaire) << cached.dump();
    json listed;
    const auto catalogued = [&] {
        const auto catalogue = json::parse(read_text(root / "work/cache/characters/catalog.json"), nullptr, false);
        if (!catalogue.is_array()) return false;
        for (const auto& entry : catalogue)
            if (entry.value("id", "") == kDevRain) listed = entry.value("name", json());
        return !listed.is_null();
    };
    ASSERT_TRUE(wait_until(catalogued, 60s)) << program.events();
    EXPECT_EQ(listed, given.names.at(std::string(kDevRain)));
    EXPECT_EQ(program.onboarding().persona(kDevRain, player), given.personas.at(std::string(kDevRain)));
}

}  // namespace
}  // namespace tulv::testing
