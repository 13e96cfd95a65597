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

#include "app/config.h"
#include "support/dev_service_characters.h"
#include "support/pet_desktop.h"
#include "support/pet_program.h"
#include "support/pet_stage.h"

#include <X11/Xlib.h>
#undef None
#undef Bool
#undef Status

namespace tulv::testing {
namespace {

using namespace std::chrono_literals;
using namespace pet_desktop;
using nlohmann::json;

constexpr std::string_view kOnboardingTitle = "Tulv · 开始";
// The entrance window's title; the login window, the other one titled so,
// is gone before the first-run window opens.
constexpr std::string_view kEntranceTitle = "Tulv";

// Where the page's controls lie in the 1080 × 960 window: the cloud's frame
// is 720 × 880 in its middle, the questions inside its rim; the meeting
// sheet fills the window less 40 on every side.
struct Spot {
    int x, y;
};
constexpr Spot kContinue{540, 712};
constexpr Spot kSkip{700, 185};
constexpr Spot kSecondPronoun{540, 351};
constexpr Spot kFirstChip{392, 330};
constexpr Spot kFirstCard{177, 264};
constexpr Spot kSheetPrimary{783, 876};
constexpr Spot kFriendCard{783, 208};

void click(const Box& window, Spot spot) {
    const auto command = "xdotool mousemove " + std::to_string(window.x + spot.x) + " " +
                         std::to_string(window.y + spot.y) + " click 1";
    ASSERT_EQ(std::system(command.c_str()), 0);
}

// The page logged `event` with every member of `data` in its details.
bool logged_with(const PetProgram& program, std::string_view event, const json& data) {
    for (const auto& line : program.logged("app", event)) {
        const auto details = line.contains("data") ? line["data"].value("detail", json::object()) : json::object();
        bool all = true;
        for (const auto& [key, value] : data.items()) all = all && details.value(key, json()) == value;
        if (all) return true;
    }
    return false;
}

// The page logged that it entered `screen` (and, on the meeting sheet, the
// view `view`): it is drawn and takes the pointer by then.
bool entered(const PetProgram& program, std::string_view screen, std::string_view view = {}) {
    json data{{"screen", screen}};
    if (!view.empty()) data["view"] = view;
    // The limit is for a loaded machine: there the page takes seconds to
    // answer a click.
    return wait_until([&] { return logged_with(program, "onboarding_screen_enter", data); }, 60s);
}

// The intro clips the page played to their end.
std::size_t clips_heard(const PetProgram& program) { return program.logged("app", "intro_clip_heard").size(); }

bool clip_fetched(PetProgram& program, std::string_view name) {
    for (const auto& request : program.service().requests())
        if (request.method == "GET" && request.path == "/dev/intro/" + std::string(name)) return true;
    return false;
}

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

    std::optional<std::pair<unsigned long, Box>> window;
    ASSERT_TRUE(wait_until([&] { return (window = desktop.window(kOnboardingTitle)).has_value(); }, 60s))
        << program.events();
    const Box box = window->second;
    ASSERT_EQ(box.width, 1080) << "the window is scaled; the spots assume its full size";
    ASSERT_TRUE(entered(program, "name")) << program.events();

    // The cloud is drawn in the middle; outside it the desktop shows, once
    // the page has cut the window to the cloud (or chose the plain frame,
    // which keeps the whole window, when the cloud's video came too late).
    ASSERT_TRUE(wait_until(
        [&] {
            return logged_with(program, "onboarding_window_cut", {{"cut", "cloud"}}) ||
                   !program.logged("app", "cloud_fallback").empty();
        },
        60s))
        << program.events();
    const auto cut_to_cloud = [&] {
        const auto picture = desktop.grab(box);
        return shows_root(picture.at(box.x + 4, box.y + 4)) &&
               shows_root(picture.at(box.x + box.width - 4, box.y + box.height - 4)) &&
               !shows_root(picture.at(box.x + box.width / 2, box.y + box.height / 2));
    };
    EXPECT_TRUE(wait_until(cut_to_cloud, 20s)) << program.events();
    keep_shot(desktop.grab(box), "onboarding-questions");

    // One click a step, each once the page entered the step. A window's
    // clicks reach its page one at a time and in order, and a click's
    // change is drawn before the next one is taken: a chip picked just
    // before lets Continue through.
    click(box, kContinue);
    ASSERT_TRUE(entered(program, "head_start"));
    click(box, kSkip);
    ASSERT_TRUE(entered(program, "helpful"));
    click(box, kContinue);
    ASSERT_TRUE(entered(program, "birthday"));
    click(box, kContinue);
    ASSERT_TRUE(entered(program, "pronouns"));
    click(box, kSecondPronoun);
    for (const char* quiz : {"quiz_0", "quiz_1", "quiz_2"}) {
        ASSERT_TRUE(entered(program, quiz)) << quiz;
        click(box, kFirstChip);
        click(box, kContinue);
    }
    ASSERT_TRUE(wait_until([&] { return !program.onboarding().questionnaire().is_null(); }, 30s));
    const auto answers = program.onboarding().questionnaire().dump();
    for (const char* first_option : {"\"music\"", "\"home\"", "\"listen\""})
        EXPECT_NE(answers.find(first_option), std::string::npos) << answers;
    EXPECT_TRUE(program.onboarding().profile().is_null()) << "the basics are saved only at the finish";

    // The meeting sheet shows once the window is cut to it; the cards are
    // there once the page says that the sheet shows the catalogue.
    ASSERT_TRUE(entered(program, "plaza", "grid")) << program.events();
    ASSERT_TRUE(wait_until([&] { return logged_with(program, "onboarding_window_cut", {{"cut", "kept"}}); }, 60s))
        << program.events();
    ASSERT_TRUE(wait_until([&] { return !program.logged("app", "onboarding_catalog_shown").empty(); }, 60s))
        << program.events();
    click(box, kFirstCard);
    ASSERT_TRUE(entered(program, "plaza", "detail")) << program.events();
    click(box, kSheetPrimary);
    ASSERT_TRUE(entered(program, "name_her")) << program.events();
    click(box, kSheetPrimary);
    ASSERT_TRUE(entered(program, "talk_style"));
    click(box, kSheetPrimary);
    ASSERT_TRUE(entered(program, "bond"));
    click(box, kFriendCard);
    click(box, kSheetPrimary);
    ASSERT_TRUE(entered(program, "intro")) << program.events();
    // Her first line is heard: the core fetched its clip from the service,
    // and the page played it to its end through the asset protocol.
    EXPECT_GE(program.onboarding().intro_calls(), 1);
    ASSERT_TRUE(wait_until([&] { return clips_heard(program) >= 1; }, 60s)) << program.events();
    EXPECT_TRUE(clip_fetched(program, "intro-0.mp3"));
    // The press answers her first line and her next one plays its own clip;
    // the press after that, on her last line, finishes.
    click(box, kSheetPrimary);
    ASSERT_TRUE(wait_until([&] { return clips_heard(program) >= 2; }, 60s)) << program.events();
    click(box, kSheetPrimary);
    ASSERT_TRUE(wait_until([&] { return !program.onboarding().profile().is_null(); }, 60s)) << program.events();
    EXPECT_TRUE(wait_until([&] { return !desktop.window(kOnboardingTitle).has_value(); }, 30s))
        << "the window stayed after the finish; " << program.events();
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

    // The entrance plays to its end: her arrival line is said and its window
    // closes; no watchdog had to end it. The limit is the program's own (its
    // watchdog gives an entrance 120 s), for a loaded machine; the window
    // closes once the line is said.
    EXPECT_TRUE(wait_until([&] { return arrival_said(program.conversation(), kDevRain); }, 130s))
        << "her arrival line was not said; " << program.events();
    EXPECT_TRUE(wait_until([&] { return !stage.window_box(kEntranceTitle).has_value(); }, 30s))
        << "the entrance window stayed; " << program.events();
    for (const auto* event : {"entrance_failed", "entrance_not_ready", "entrance_timed_out", "arrival_skipped"})
        EXPECT_TRUE(entrance_lines(program, event).empty()) << event << "; " << program.events();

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
    EXPECT_TRUE(wait_until(drawn, 30s)) << (her ? std::to_string(share.hers) + " of " + std::to_string(share.inner) +
                                                     " pixels in her colours"
                                               : std::string("nothing of her is drawn"));
    keep_shot(desktop.grab(pet), "onboarding-pet-after");
    ASSERT_TRUE(her.has_value());
    EXPECT_LT(her->width, zone.width) << "the stage is drawn, not her outline";
}

}  // namespace
}  // namespace tulv::testing
