// Her size in the real program, as the player changes it: Ctrl with the
// mouse wheel over her, on a desktop of her own (pet_desktop.h), signed in
// through the login window (pet_program.h). Each notch grows or shrinks her
// window around its bottom-right corner; ten rounds of three notches up and
// three down leave her window where it began. Each notch waits until the
// window shows the size it asked for. A picture of the screen is kept under
// $TULV_SHOTS_DIR when set.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "shell/config.h"
#include "support/pet_desktop.h"
#include "support/pet_stage.h"

namespace tulv::testing {
namespace {

using namespace std::chrono_literals;
using namespace pet_desktop;

PetStage& scale_stage() {
    static PetStage s;
    static const bool started = s.start(without_sound);
    (void)started;
    return s;
}

std::string shown(const Box& b) {
    return std::to_string(b.x) + "," + std::to_string(b.y) + " " + std::to_string(b.width) + "x" +
           std::to_string(b.height);
}

// The window of scale c is 300 × c + 240 wide (and 640 high up to 1.42).
int width_at(int notches) { return 540 + 15 * notches; }

TEST(PetScaleReal, TenRoundsOfTheWheelUpAndDownLeaveHerWhereSheWas) {
    auto& s = scale_stage();
    ASSERT_TRUE(s.failure.empty()) << s.failure;
    const Box start = s.shown_pet();
    ASSERT_EQ(start.width, width_at(0)) << shown(start);
    // The pointer over her body, where her window takes it.
    const Box her = clip_zone(start);
    const int px = her.x + her.width / 2, py = her.y + her.height * 2 / 3;
    ASSERT_TRUE(run_command("xdotool mousemove " + std::to_string(px) + " " + std::to_string(py)));
    ASSERT_TRUE(run_command("xdotool keydown ctrl"));
    // Whether her window takes the pointer where it stands: her hit shape
    // follows each new size a moment later.
    const auto takes_pointer = [&] {
        const auto window = s.desktop.window(shell::config::kPetWindowTitle);
        if (!window) return false;
        const Box& at = window->second;
        for (const Box& r : s.desktop.input_shape(window->first))
            if (r.contains(px - at.x, py - at.y)) return true;
        return false;
    };
    const auto notch = [&](bool up, int notches) -> ::testing::AssertionResult {
        if (!wait_until(takes_pointer, 30s)) return ::testing::AssertionFailure() << "her window never took the pointer";
        if (!run_command(std::string("xdotool click ") + (up ? "4" : "5")))
            return ::testing::AssertionFailure() << "xdotool failed";
        std::optional<Box> now;
        if (!wait_until(
                [&] {
                    now = s.window_box(shell::config::kPetWindowTitle);
                    return now && now->width == width_at(notches);
                },
                30s))
            return ::testing::AssertionFailure() << "no window " << width_at(notches) << " wide: "
                                                 << (now ? shown(*now) : "none") << "; events: " << s.program->events();
        return ::testing::AssertionSuccess();
    };
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        for (int i = 1; i <= 3; ++i) ASSERT_TRUE(notch(true, i));
        for (int i = 2; i >= 0; --i) ASSERT_TRUE(notch(false, i));
    }
    ASSERT_TRUE(run_command("xdotool keyup ctrl"));
    // Her place settles once the last move lands.
    std::optional<Box> end;
    const auto near = [](int a, int b) { return a - b <= 1 && b - a <= 1; };
    EXPECT_TRUE(wait_until(
        [&] {
            end = s.window_box(shell::config::kPetWindowTitle);
            return end && near(end->x, start.x) && near(end->y, start.y) && end->width == start.width &&
                   end->height == start.height;
        },
        10s))
        << "began at " << shown(start) << ", ended at " << (end ? shown(*end) : "none");
    keep_shot(s.desktop.grab({0, 0, kScreenWidth, kScreenHeight}), "pet-after-scale-rounds");
}

}  // namespace
}  // namespace tulv::testing
