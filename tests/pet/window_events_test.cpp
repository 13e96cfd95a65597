#include "pet/window_events.h"

#include <gtest/gtest.h>

#include "app/app.h"
#include "pet/dock.h"
#include "pet/pet_window.h"
#include "support/app_fixture.h"

namespace tulv::pet {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;
using Wall = std::chrono::system_clock;

// A focus refreshes the permission states at most once every 2 s: 1.9 s
// after the last refresh a focus does nothing, 2.0 s after it refreshes.
TEST(PetWindowFocus, RefreshesPermissionsAtMostEveryTwoSeconds) {
    using namespace std::chrono_literals;
    const auto start = std::chrono::steady_clock::time_point{} + 100s;
    std::optional<std::chrono::steady_clock::time_point> last;
    struct Step {
        std::chrono::milliseconds at;
        bool want;
    };
    const Step steps[] = {{0ms, true}, {1900ms, false}, {2000ms, true}, {3999ms, false}, {4000ms, true}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.at.count());
        EXPECT_EQ(permission_refresh_due(last, start + step.at), step.want);
    }
}

TEST(PetWindowEvents, ClosesAndTheHitCache) {
    testing::AppFixture f;
    for (const auto* label : {"chat", "update", "login", "pet"}) f.shell.windows[label].visible = true;
    install_window_events(*f.app->contexts().pet);
    struct Case {
        const char* label;
        bool prevented;
    };
    const Case cases[] = {{"chat", true}, {"update", true}, {"pet", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        shell::WindowEvent close;
        close.kind = shell::WindowEventKind::close_requested;
        close.label = c.label;
        f.shell.fire_window_event(close);
        EXPECT_EQ(close.prevent_close, c.prevented);
    }
    // The login window closed before sign-in ends the program.
    shell::WindowEvent login;
    login.kind = shell::WindowEventKind::close_requested;
    login.label = "login";
    f.shell.fire_window_event(login);
    EXPECT_NE(std::find(f.shell.calls.begin(), f.shell.calls.end(), "quit"), f.shell.calls.end());

    {
        auto hit = f.app->pet_window().hit.lock();
        (*hit)->shapes["chat"] = {10, 10, {}};
        (*hit)->geometry["chat"] = {};
    }
    shell::WindowEvent resized;
    resized.kind = shell::WindowEventKind::resized;
    resized.label = "chat";
    f.shell.fire_window_event(resized);
    shell::WindowEvent destroyed;
    destroyed.kind = shell::WindowEventKind::destroyed;
    destroyed.label = "chat";
    f.shell.fire_window_event(destroyed);
    {
        auto hit = f.app->pet_window().hit.lock();
        EXPECT_TRUE((*hit)->shapes.empty());
        EXPECT_TRUE((*hit)->geometry.empty());
        // The chat's close became a hide, which dropped its entries once too.
        EXPECT_EQ((*hit)->generation, 3u);
    }
    emit_native_shell_failed(*f.app->contexts().pet, "pet", "透明背景失败");
    const auto events = f.log_events();
    EXPECT_NE(std::find(events.begin(), events.end(), "native_shell_failed"), events.end());
}

// The pointer of the follow thread, held still.
struct StillPointer final : os::Pointer {
    Result<os::PointerReading> read() override { return os::PointerReading{0, 0, left}; }
    bool left = false;
};

TEST(PetDockFollow, MovesOnlyOnASecondSightingOfAVerticalChange) {
    testing::AppFixture f;
    f.shell.monitor_list = {{"A", {0, 0}, {1920, 1080}, {0, 0}, {1920, 1040}, 1.0, true}};
    auto& pet = f.shell.windows["pet"];
    pet.visible = true;
    pet.size = {540, 640};
    pet.position = {1000, 402};
    f.app->pet_window().dock.docked = true;
    auto ops = direct_window_ops(f.shell);
    StillPointer pointer;
    DockFollow follow(*f.app->contexts().pet, *ops, pointer);

    follow.cycle();
    EXPECT_EQ(pet.position, (shell::PhysicalPosition{1000, 402}));  // on its line
    // The panel grows by 60 px and sideways: only the height counts.
    f.shell.monitor_list[0].work_size = {1800, 980};
    follow.cycle();
    EXPECT_EQ(pet.position.y, 402);  // seen once
    follow.cycle();
    EXPECT_EQ(pet.position, (shell::PhysicalPosition{1000, 342}));  // seen twice: moved
    // Only sideways: stays.
    f.shell.monitor_list[0].work_size = {1500, 980};
    follow.cycle();
    follow.cycle();
    EXPECT_EQ(pet.position, (shell::PhysicalPosition{1000, 342}));

    struct Case {
        const char* name;
        bool docked, dragging, visible, left;
    };
    const Case held[] = {
        {"not docked", false, false, true, false},
        {"dragging", true, true, true, false},
        {"hidden", true, false, false, false},
        {"the left button held stops the glide", true, false, true, true},
    };
    for (const auto& c : held) {
        SCOPED_TRACE(c.name);
        f.shell.monitor_list[0].work_size.height += 100;
        f.app->pet_window().dock.docked = c.docked;
        f.app->pet_window().dock.dragging = c.dragging;
        pet.visible = c.visible;
        pointer.left = c.left;
        const auto before = pet.position;
        follow.cycle();
        follow.cycle();
        EXPECT_EQ(pet.position, before);
    }
}

}  // namespace
}  // namespace tulv::pet
