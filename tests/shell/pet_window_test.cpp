// The pet window for real (pet_stage.h: its own X display, a compositor,
// a fake panel, a window below that counts presses): the `pet-hit` thread
// switching its input shape while xdotool moves and presses the pointer,
// drags that settle docked, the scale and the exit during a drag. One shell
// per process: this file's suite runs alone.
#include <gtest/gtest.h>

#include "core/state.h"
#include "pet/dock.h"
#include "pet/hit_test.h"
#include "pet/placement.h"
#include "pet/scale.h"
#include "pet/window_events.h"
#include "shell/pet_stage.h"

// Already included by the stage; named here for what this file uses.
#include "support/xlib.h"

namespace tulv::pet {
namespace {

using namespace std::chrono_literals;
using namespace testing::pet_stage;

World& world() {
    static PrivateDisplay display;
    static ChildProcess compositor;
    static World* w = [] {
        auto* made = new World(display, compositor);
        if (!made->failure.empty()) ADD_FAILURE() << made->failure;
        return made;
    }();
    return *w;
}

void open_pet() {
    auto& w = world();
    ASSERT_TRUE(w.app);
    const auto opened = open_pet_window(w);
    ASSERT_TRUE(opened) << opened.error();
    pump_for(300ms);
}

enum class Expect { catching, passing };

// Moves the pointer to (x, y) and waits until the hit-test thread has
// switched the window as expected there (a loaded machine may take a while
// to poll) and the server holds the input shape it set.
void point_at(int x, int y, Expect expect) {
    auto& w = world();
    EXPECT_TRUE(xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y)));
    const bool catching = expect == Expect::catching;
    EXPECT_TRUE(pump_until([&] {
        auto hit = w.app->pet_window().hit.lock();
        const auto it = (*hit)->catching.find("pet");
        return it != (*hit)->catching.end() && it->second == catching;
    }));
    sync_with_server();
}

// Clicks at (x, y) once the window there catches or passes the pointer as
// expected; the presses the window below received. xdotool ends with a
// round trip, so the server has sent the press wherever it went before the
// click returns, and the counter's own round trip collects it.
int presses_after_click(int x, int y, Expect expect) {
    auto& w = world();
    const int before = w.below->presses();
    point_at(x, y, expect);
    EXPECT_TRUE(xdotool("click 1"));
    const int presses = w.below->presses() - before;
    sync_with_server();  // the pet window's own handling of a caught press
    return presses;
}

TEST(PetWindowReal, StartsDockedAboveThePanelAndLetsClicksThroughBesideHerShape) {
    open_pet();
    auto& w = world();
    // 540 × 640 at the bottom-right, 32 px in, 2 px below the panel line.
    const shell::PhysicalPosition docked{kScreenWidth - 32 - 540, kScreenHeight - kPanel + 2 - 640};
    ASSERT_TRUE(pump_until([&] { return pet_position(world()) == docked; })) << pet_position(world()).x << "," << pet_position(world()).y;
    EXPECT_EQ(load_pet_position(w.root.path()).value()->bottom, kScreenHeight - kPanel + 2);

    (void)core::change_state(w.app->core(), [](core::AppSnapshot& s) { s.overlayVisible = true; });
    // Her box: the right 300 × 450 of the window's bottom.
    ASSERT_TRUE(store_hit_shape(*w.app->contexts().pet, "pet", {540, 640, {{240, 190, 540, 640}}}));
    start_pet_hit(*w.app->contexts().pet);
    const int beside_x = docked.x + 100, beside_y = docked.y + 100;
    const int on_her_x = docked.x + 400, on_her_y = docked.y + 400;
    EXPECT_EQ(presses_after_click(beside_x, beside_y, Expect::passing), 1) << "beside her";
    EXPECT_EQ(presses_after_click(on_her_x, on_her_y, Expect::catching), 0) << "on her";
    (void)core::change_state(w.app->core(), [](core::AppSnapshot& s) { s.clickThrough = true; });
    EXPECT_EQ(presses_after_click(on_her_x, on_her_y, Expect::passing), 1) << "on her, click-through";
    EXPECT_EQ(presses_after_click(beside_x, beside_y, Expect::passing), 1) << "beside her, click-through";
    (void)core::change_state(w.app->core(), [](core::AppSnapshot& s) { s.clickThrough = false; });
    EXPECT_EQ(presses_after_click(on_her_x, on_her_y, Expect::catching), 0) << "on her again";
}

TEST(PetWindowReal, ADragSettlesDockedIsRecordedAndRestored) {
    auto& w = world();
    const auto start = pet_position(world());
    // Grab her, lift her 200 px, then drop her 40 px above her line.
    point_at(start.x + 400, start.y + 400, Expect::catching);
    ASSERT_TRUE(xdotool("mousedown 1"));
    sync_with_server();  // the press has reached the window
    ASSERT_TRUE(drag_pet(*w.app->contexts().pet));
    for (int dy : {-50, -100, -150, -200, -120, -40}) {
        ASSERT_TRUE(xdotool("mousemove " + std::to_string(start.x + 300) + " " + std::to_string(start.y + 400 + dy)));
        pump_for(60ms);
    }
    ASSERT_TRUE(pump_until([&] { return pet_position(world()).y < start.y - 20; })) << "the window did not follow the pointer";
    ASSERT_TRUE(xdotool("mouseup 1"));
    auto& dock = w.app->pet_window().dock;
    ASSERT_TRUE(pump_until([&] { return !dock.dragging; }));
    // The drag's end stored the place; the window shows it once the last
    // step of the glide has come back from the server.
    EXPECT_TRUE(pump_until([&] { return pet_position(world()).y + 640 == kScreenHeight - kPanel + 2; }));
    EXPECT_TRUE(dock.docked);
    EXPECT_EQ(pet_position(world()).y + 640, kScreenHeight - kPanel + 2);
    const auto saved = load_pet_position(w.root.path()).value().value();
    EXPECT_TRUE(saved.docked);
    EXPECT_EQ(saved.bottom, kScreenHeight - kPanel + 2);
    EXPECT_EQ(saved.right, pet_position(world()).x + 540);

    // The next start finds her there.
    const auto settled = pet_position(world());
    ASSERT_TRUE(w.shell->set_position("pet", {100, 100}));
    ASSERT_TRUE(pump_until([&] { return pet_position(world()) == shell::PhysicalPosition{100, 100}; }));
    ASSERT_TRUE(restore_pet_window(*w.app->contexts().pet));
    EXPECT_TRUE(pump_until([&] { return pet_position(world()) == settled; })) << pet_position(world()).x << "," << pet_position(world()).y;
}

TEST(PetWindowReal, ScaleTwoKeepsTheCorner) {
    auto& w = world();
    const auto before = pet_position(world());
    const auto corner = shell::PhysicalPosition{before.x + 540, before.y + 640};
    ASSERT_TRUE(resize_for_scale(*w.app->contexts().pet, 2.0));
    ASSERT_TRUE(pump_until([&] { return w.shell->inner_size("pet").value() == shell::PhysicalSize{840, 900}; }));
    EXPECT_TRUE(pump_until([&] { return pet_position(world()) == shell::PhysicalPosition{corner.x - 840, corner.y - 900}; }))
        << pet_position(world()).x << "," << pet_position(world()).y;
    // Back at scale 1, in the place she had: the next test starts from it.
    ASSERT_TRUE(resize_for_scale(*w.app->contexts().pet, 1.0));
    ASSERT_TRUE(pump_until([&] {
        return w.shell->inner_size("pet").value() == shell::PhysicalSize{540, 640} && pet_position(world()) == before;
    })) << pet_position(world()).x << "," << pet_position(world()).y;
}

TEST(PetWindowReal, ExitDuringADragEndsItsThreads) {
    auto& w = world();
    const auto start = pet_position(world());
    point_at(start.x + 400, start.y + 400, Expect::catching);
    ASSERT_TRUE(xdotool("mousedown 1"));
    ASSERT_TRUE(drag_pet(*w.app->contexts().pet));
    ASSERT_TRUE(xdotool("mousemove " + std::to_string(start.x + 300) + " " + std::to_string(start.y + 200)));
    // The window follows: the drag is under way, its thread holding the
    // button down.
    ASSERT_TRUE(pump_until([&] { return pet_position(world()).y < start.y - 20; })) << "the window did not follow the pointer";
    ASSERT_TRUE(w.app->pet_window().dock.dragging);
    // The exit's first step, with the loop no longer turning: the threads
    // give up their waits and are joined (AddressSanitizer would report a
    // thread left touching freed memory when the world goes).
    w.app->pet_window().stop_and_join();
    EXPECT_FALSE(w.app->pet_window().dock.dragging);
    ASSERT_TRUE(xdotool("mouseup 1"));
    sync_with_server();
    // The place save the drag's moves set going ends before the test does:
    // it logs, and the log goes with the process's statics.
    EXPECT_TRUE(pump_until([&] {
        auto slot = w.app->core().position_save_task.lock();
        return !slot || !**slot || (**slot)->is_finished();
    }));
}

}  // namespace
}  // namespace tulv::pet
