#include "support/first_run.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "support/dev_service_characters.h"

namespace tulv::testing::first_run {

using namespace std::chrono_literals;
using namespace pet_desktop;
using nlohmann::json;

namespace {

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

// The page logged that it entered `screen` (and, on the meeting sheet, the
// view `view`): it is drawn and takes the pointer by then.
bool entered(const PetProgram& program, std::string_view screen, std::string_view view = {}) {
    json data{{"screen", screen}};
    if (!view.empty()) data["view"] = view;
    // The limit is for a loaded machine: there the page takes seconds to
    // answer a click.
    return wait_until([&] { return logged_with(program, "onboarding_screen_enter", data); }, 60s);
}

void reached(const AtStep& at, std::string_view step) {
    if (at) at(step);
}

}  // namespace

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

// The intro clips the page played to their end.
std::size_t clips_heard(const PetProgram& program) { return program.logged("app", "intro_clip_heard").size(); }

bool clip_fetched(PetProgram& program, std::string_view name) {
    for (const auto& request : program.service().requests())
        if (request.method == "GET" && request.path == "/dev/intro/" + std::string(name)) return true;
    return false;
}

// Waits for the first-run window and for the page to be ready for the
// pointer: on the first screen, the window cut to the cloud (or kept whole
// with the plain frame, when the cloud's video came too late).
void open_first_run(const PetStage& stage, Box& box) {
    const PetProgram& program = *stage.program;
    std::optional<std::pair<unsigned long, Box>> window;
    ASSERT_TRUE(wait_until([&] { return (window = stage.desktop.window(kOnboardingTitle)).has_value(); }, 60s))
        << program.events();
    box = window->second;
    ASSERT_EQ(box.width, 1080) << "the window is scaled; the spots assume its full size";
    // In the middle of the work area above the panel.
    EXPECT_EQ(box.x, (kScreenWidth - box.width) / 2);
    EXPECT_EQ(box.y, (kScreenHeight - kPanel - box.height) / 2);
    ASSERT_TRUE(entered(program, "name")) << program.events();
    ASSERT_TRUE(wait_until(
        [&] {
            return logged_with(program, "onboarding_window_cut", {{"cut", "cloud"}}) ||
                   !program.logged("app", "cloud_fallback").empty();
        },
        60s))
        << program.events();
}

// One click a step, each once the page entered the step. A window's clicks
// reach its page one at a time and in order, and a click's change is drawn
// before the next one is taken: a chip picked just before lets Continue
// through. Keeps the nickname offered, skips the head start, and picks the
// first option of each question, then waits until the answers are saved.
void answer_the_questions(const PetProgram& program, const Box& box, const AtStep& at) {
    reached(at, "name");
    click(box, kContinue);
    ASSERT_TRUE(entered(program, "head_start"));
    reached(at, "head_start");
    click(box, kSkip);
    ASSERT_TRUE(entered(program, "helpful"));
    reached(at, "helpful");
    click(box, kContinue);
    ASSERT_TRUE(entered(program, "birthday"));
    reached(at, "birthday");
    click(box, kContinue);
    ASSERT_TRUE(entered(program, "pronouns"));
    reached(at, "pronouns");
    click(box, kSecondPronoun);
    for (const char* quiz : {"quiz_0", "quiz_1", "quiz_2"}) {
        ASSERT_TRUE(entered(program, quiz)) << quiz;
        reached(at, quiz);
        click(box, kFirstChip);
        click(box, kContinue);
    }
    ASSERT_TRUE(wait_until([&] { return !program.onboarding().questionnaire().is_null(); }, 30s));
}

// The meeting sheet: the first card (Rain), the name offered, the first
// talk style and the friend bond, up to her introduction. The sheet shows
// once the window is cut to it; the cards are there once the page says that
// the sheet shows the catalogue.
void meet_the_first_character(const PetProgram& program, const Box& box, const AtStep& at) {
    ASSERT_TRUE(entered(program, "plaza", "grid")) << program.events();
    ASSERT_TRUE(wait_until([&] { return logged_with(program, "onboarding_window_cut", {{"cut", "kept"}}); }, 60s))
        << program.events();
    ASSERT_TRUE(wait_until([&] { return !program.logged("app", "onboarding_catalog_shown").empty(); }, 60s))
        << program.events();
    reached(at, "plaza grid");
    click(box, kFirstCard);
    ASSERT_TRUE(entered(program, "plaza", "detail")) << program.events();
    reached(at, "plaza detail");
    click(box, kSheetPrimary);
    ASSERT_TRUE(entered(program, "name_her")) << program.events();
    reached(at, "name_her");
    click(box, kSheetPrimary);
    ASSERT_TRUE(entered(program, "talk_style"));
    reached(at, "talk_style");
    click(box, kSheetPrimary);
    ASSERT_TRUE(entered(program, "bond"));
    reached(at, "bond");
    click(box, kFriendCard);
    click(box, kSheetPrimary);
    ASSERT_TRUE(entered(program, "intro")) << program.events();
}

// Her first line is heard (the page played its clip to the end); the press
// answers it and her next one plays its own clip; the press after that, on
// her last line, finishes: the basics are saved and the window goes.
void hear_her_and_finish(const PetStage& stage, const Box& box, const AtStep& at) {
    const PetProgram& program = *stage.program;
    ASSERT_TRUE(wait_until([&] { return clips_heard(program) >= 1; }, 60s)) << program.events();
    reached(at, "intro 1");
    click(box, kSheetPrimary);
    ASSERT_TRUE(wait_until([&] { return clips_heard(program) >= 2; }, 60s)) << program.events();
    reached(at, "intro 2");
    click(box, kSheetPrimary);
    ASSERT_TRUE(wait_until([&] { return !program.onboarding().profile().is_null(); }, 60s)) << program.events();
    ASSERT_TRUE(wait_until([&] { return !stage.desktop.window(kOnboardingTitle).has_value(); }, 30s))
        << "the window stayed after the finish; " << program.events();
}

// Her entrance plays to its end: her arrival line is said and its window
// closes. The limit is the program's own (its watchdog gives an entrance
// 120 s), for a loaded machine; the window closes once the line is said.
void wait_for_her_arrival(const PetStage& stage) {
    const PetProgram& program = *stage.program;
    ASSERT_TRUE(wait_until([&] { return arrival_said(program.conversation(), kDevRain); }, 130s))
        << "her arrival line was not said; " << program.events();
    ASSERT_TRUE(wait_until([&] { return !stage.window_box(kEntranceTitle).has_value(); }, 30s))
        << "the entrance window stayed; " << program.events();
}

}  // namespace tulv::testing::first_run
