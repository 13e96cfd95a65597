// Her entrance in the real program, as the player sees it: the development
// character on a desktop of her own (pet_desktop.h: Xvfb, a root of one
// colour, `xcompmgr -n`, no sound device), signed in through the login
// window (pet_program.h). A character is chosen the way a page chooses one:
// the pet page sends `select_character` with an entrance through its invoke
// channel (the script runs in the page through WebKit's inspector,
// page_inspector.h). The cases run in order on one program: her entrance
// with a compositor, her second one (drawn on the desktop), then another
// character's after the compositor is gone. Pictures of the screen are kept
// under $TULV_SHOTS_DIR when set.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include <nlohmann/json.hpp>

#include "shell/config.h"
#include "characters/entrance.h"
#include "support/dev_service_characters.h"
#include "support/page_inspector.h"
#include "support/pet_desktop.h"
#include "support/pet_program.h"
#include "support/pet_stage.h"

namespace tulv::testing {
namespace {

using namespace std::chrono_literals;
using namespace pet_desktop;
using nlohmann::json;

// The entrance window's title; the login window, the other one titled so,
// is gone once she is shown.
constexpr std::string_view kEntranceTitle = "Tulv";

struct EntranceStage : PetStage {
    std::optional<PageInspector> inspector;
};

// Made at the first case, ended at the process's exit.
EntranceStage& entrance_stage() {
    static EntranceStage s;
    static const bool started = s.start([] {
        // The entrance must not wait on sound.
        return inspect_without_sound(s.inspector);
    });
    (void)started;
    return s;
}

std::optional<Box> window_box(std::string_view title) { return entrance_stage().window_box(title); }

Box pet_on_screen() { return entrance_stage().shown_pet(); }

// Sends the choice from the pet page and does not wait for its answer: the
// page keeps the answer's promise, which `choice_answer` reads.
Result<json> choose_from_pet_page(std::string_view character) {
    const json args{{"characterId", character}, {"entrance", json::object()}};
    const std::string script = "(window.__entranceChoice = " + invoke_script("select_character", args) +
                               ".then(() => 'chosen', (e) => String(e)), 'sent')";
    return entrance_stage().inspector->evaluate("pet", script);
}

std::string choice_answer() {
    auto answer = entrance_stage().inspector->evaluate("pet", "window.__entranceChoice");
    if (!answer) return answer.error();
    return answer->is_string() ? answer->get<std::string>() : answer->dump();
}

// Whether the entrance page logged that it reached `phase` of its timeline.
bool page_reached(const PetProgram& program, std::string_view phase) {
    for (const auto& line : program.logged("entrance", "phase"))
        if (line.value("data", json::object()).value("detail", json::object()).value("phase", "") == phase) return true;
    return false;
}

// Whether the program logged that the compositing manager is gone.
bool compositor_noticed_gone(const PetProgram& program) {
    for (const auto& line : program.logged("app", "compositor_changed"))
        if (line.value("data", json::object()).value("composited", true) == false) return true;
    return false;
}

// Whether any of her is drawn in the pet window.
bool pet_shows_her(const Box& pet) { return drawn_in(entrance_stage().desktop, pet); }

TEST(EntranceReal, ChoosingHerOpensTheEntranceOverHerDisplayAndSheGreets) {
    auto& s = entrance_stage();
    ASSERT_TRUE(s.failure.empty()) << s.failure;
    const Box pet = pet_on_screen();
    ASSERT_TRUE(wait_until([&] { return pet_shows_her(pet); }, 20s)) << "she was never drawn";

    const auto sent = choose_from_pet_page(kDevRain);
    ASSERT_TRUE(sent) << sent.error();
    // The pet hides her before the entrance window shows: the program waits
    // for the pet page to say so before it opens the window.
    ASSERT_TRUE(wait_until([&] { return !entrance_lines(*s.program, "hold_confirmed").empty(); }, 30s))
        << "the pet never hid her; " << s.program->events();
    // The screen follows when the compositor has repainted, which on a busy
    // machine can be after the entrance has shown her again: the picture is
    // kept when it shows her hidden, and nothing is checked on it.
    if (wait_until([&] { return !pet_shows_her(pet) || page_reached(*s.program, "reveal"); }, 30s) && !pet_shows_her(pet))
        keep_shot(s.desktop.grab(pet), "entrance-pet-hidden");

    std::optional<Box> cover;
    ASSERT_TRUE(wait_until([&] { return (cover = window_box(kEntranceTitle)).has_value(); }, 60s))
        << "no entrance window; " << s.program->events();
    EXPECT_EQ(cover->x, 0);
    EXPECT_EQ(cover->y, 0);
    EXPECT_EQ(cover->width, kScreenWidth);
    EXPECT_EQ(cover->height, kScreenHeight);

    // Pictures while it plays, to look at: one as the page reaches each of
    // these phases (nothing is checked on them).
    const Box screen{0, 0, kScreenWidth, kScreenHeight};
    for (const auto* phase : {"flight", "reveal", "name"}) {
        if (!wait_until([&] { return page_reached(*s.program, phase) || !window_box(kEntranceTitle); }, 20s)) break;
        if (!window_box(kEntranceTitle)) break;
        keep_shot(s.desktop.grab(screen), std::string("entrance-") + phase);
    }

    // It closes once her line is said, and she stays in the pet window.
    EXPECT_TRUE(wait_until([&] { return !window_box(kEntranceTitle); }, 60s)) << s.program->events();
    EXPECT_TRUE(wait_until([&] { return pet_shows_her(pet); }, 10s)) << "she did not come back; " << s.program->events();
    keep_shot(s.desktop.grab(pet), "entrance-pet-after");
    EXPECT_EQ(choice_answer(), "chosen");
    EXPECT_TRUE(wait_until([&] { return arrival_said(s.program->conversation(), kDevRain); }, 10s))
        << "the arrival line was not said; " << s.program->events();
    EXPECT_EQ(entrance_lines(*s.program, "entrance_opened").size(), 1u) << s.program->events();
    EXPECT_EQ(entrance_lines(*s.program, "arrival_submitted").size(), 1u);
    // Nothing failed or waited for the watchdog. (The pet's confirmation of
    // the hold was waited for above; whether it came within the entrance's
    // 800 ms is a matter of pace, which a starved machine does not keep.)
    for (const auto* event : {"entrance_failed", "entrance_not_ready", "entrance_timed_out", "arrival_skipped"})
        EXPECT_TRUE(entrance_lines(*s.program, event).empty()) << event << "; " << s.program->events();
}

// Her second arrival: the service has met her already, so the entrance
// ends once it has folded. This case shows that the entrance is drawn on
// the desktop.
TEST(EntranceReal, TheVeilDimsTheDesktopWhileSheArrives) {
    auto& s = entrance_stage();
    ASSERT_TRUE(s.failure.empty()) << s.failure;
    pet_on_screen();
    const auto sent = choose_from_pet_page(kDevRain);
    ASSERT_TRUE(sent) << sent.error();
    ASSERT_TRUE(wait_until([&] { return window_box(kEntranceTitle).has_value(); }, 60s)) << s.program->events();
    // A corner far from her: the veil is at its strongest there.
    const Box corner{40, 40, 40, 40};
    // Looked at until the veil shows or the entrance window is gone.
    bool dimmed = false;
    (void)wait_until([&] {
        dimmed = !shows_root(s.desktop.grab(corner).at(60, 60));
        return dimmed || !window_box(kEntranceTitle);
    }, 60s);
    EXPECT_TRUE(dimmed) << s.program->events();
    EXPECT_TRUE(wait_until([&] { return !window_box(kEntranceTitle); }, 60s));
}

TEST(EntranceReal, WithoutACompositorTheEntranceFailsAndSheStillShowsAndGreets) {
    auto& s = entrance_stage();
    ASSERT_TRUE(s.failure.empty()) << s.failure;
    pet_on_screen();
    const int before = arrivals_asked(s.program->conversation());
    s.desktop.stop_compositor();
    // The toolkit hears of the compositor's end through the X server: the
    // selection loses its owner, and the program logs that it noticed.
    ASSERT_TRUE(wait_until([&] { return !s.desktop.compositor_owns_screen(); }, 10s)) << "the compositor's selection stays owned";
    ASSERT_TRUE(wait_until([&] { return compositor_noticed_gone(*s.program); }, 30s)) << s.program->events();

    const auto sent = choose_from_pet_page(kDevAsh);
    ASSERT_TRUE(sent) << sent.error();
    ASSERT_TRUE(wait_until([&] { return !entrance_lines(*s.program, "entrance_failed").empty(); }, 60s))
        << s.program->events();
    EXPECT_EQ(entrance_lines(*s.program, "entrance_failed").front().value("error", ""),
              characters::entrance::kNoCompositor);
    EXPECT_EQ(choice_answer(), "chosen");
    EXPECT_FALSE(window_box(kEntranceTitle).has_value()) << "an entrance window opened without a compositor";

    // The pet was told to show her again, and she greets all the same.
    const auto shown = s.inspector->evaluate(
        "pet", "[...document.querySelectorAll('canvas')].filter((c) => c.style.opacity === '0').length");
    ASSERT_TRUE(shown) << shown.error();
    EXPECT_EQ(*shown, 0) << "the pet still hides her";
    // On a loaded machine the line was said up to 15 s late in runs that
    // passed. A line the pet page cut before it was said shows in the events
    // (`reply_line_cut`).
    EXPECT_TRUE(wait_until([&] { return arrival_said(s.program->conversation(), kDevAsh); }, 90s))
        << "the arrival line was not said; " << s.program->events();
    EXPECT_EQ(arrivals_asked(s.program->conversation()), before + 1);
    EXPECT_EQ(s.program->stop(), 0);
}

}  // namespace
}  // namespace tulv::testing
