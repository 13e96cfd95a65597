#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/state.h"
#include "pet/pet_window.h"
#include "pet/placement.h"
#include "settings/player_settings.h"
#include "support/in_process_app.h"
#include "support/test_helpers.h"

namespace tulv::pet {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using tulv::testing::InProcessApp;

// A signed-in application with the pet window 540 × 640 at (1000, 300) on
// one 1920 × 1080 display with a 40 px panel.
struct PetCommands {
    PetCommands() {
        app.shell.monitor_list = {{"A", {0, 0}, {1920, 1080}, {0, 0}, {1920, 1040}, 1.0, true}};
        auto& pet = app.shell.windows["pet"];
        pet.visible = true;
        pet.position = {1000, 300};
        pet.size = {540, 640};
        app.shell.windows["chat"].visible = true;
        app.install_router([] { return true; });
    }
    core::AppSnapshot state() { return core::read_state(app.app->core()).value(); }
    testing::TempDir root;
    InProcessApp app{root.path()};
};

TEST(PetWindowCommands, HitShapeFromThePetOrChatOnly) {
    struct Case {
        const char* name;
        std::string label;
        json args;
        std::string want;
    };
    const Case cases[] = {
        {"pet", "pet", {{"width", 10}, {"height", 10}, {"rects", json::parse("[[0,0,10,10]]")}}, "ok null"},
        {"chat, nothing drawn", "chat", {{"width", 10}, {"height", 10}, {"rects", json::array()}}, "ok null"},
        {"game", "game", {{"width", 10}, {"height", 10}, {"rects", json::array()}},
         "error 只有角色窗口和聊天窗口可以调用。"},
        {"zero width", "pet", {{"width", 0}, {"height", 10}, {"rects", json::array()}}, "error 角色的形状不合法。"},
        {"outside", "pet", {{"width", 10}, {"height", 10}, {"rects", json::parse("[[0,0,11,10]]")}},
         "error 角色的形状超出窗口。"},
        {"negative width", "pet", {{"width", -1}, {"height", 10}, {"rects", json::array()}},
         "error invalid args `width` for command `pet_hit_shape`"},
        {"three numbers", "pet", {{"width", 10}, {"height", 10}, {"rects", json::parse("[[0,0,1]]")}},
         "error invalid args `rects` for command `pet_hit_shape`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PetCommands f;
        const auto answer = f.app.invoke(c.label, "pet_hit_shape", c.args);
        EXPECT_EQ(answer.substr(0, c.want.size()), c.want);
        const auto hit = f.app.app->pet_window().hit.lock();
        EXPECT_EQ((*hit)->generation, c.want == "ok null" ? 1u : 0u);
    }
}

TEST(PetWindowCommands, FocusCursorAndClickThrough) {
    PetCommands f;
    EXPECT_EQ(f.app.invoke("chat", "set_pet_focusable", {{"focusable", true}}), "error 只有桌面人物窗口可以切换焦点。");
    // Hidden character: no focus.
    EXPECT_EQ(f.app.invoke("pet", "set_pet_focusable", {{"focusable", true}}), "error 当前人物窗口无法获取焦点。");
    (void)core::change_state(f.app.app->core(), [](core::AppSnapshot& s) { s.overlayVisible = true; });
    EXPECT_EQ(f.app.invoke("pet", "set_pet_focusable", {{"focusable", true}}), "ok null");
    EXPECT_TRUE(f.app.shell.windows["pet"].focusable);

    EXPECT_EQ(f.app.invoke("game", "set_click_through", {{"enabled", true}}), "ok null");
    EXPECT_TRUE(f.state().clickThrough);
    EXPECT_FALSE(f.app.shell.windows["pet"].focusable);
    EXPECT_EQ(f.app.invoke("pet", "set_pet_focusable", {{"focusable", true}}), "error 当前人物窗口无法获取焦点。");
    EXPECT_EQ(f.app.invoke("pet", "set_pet_focusable", {{"focusable", false}}), "ok null");

    f.app.shell.cursor = {300, 10};
    f.app.shell.windows["chat"].scale = 2.0;
    EXPECT_EQ(f.app.invoke("chat", "pet_cursor"), "ok 150.0");
    EXPECT_EQ(f.app.invoke("game", "pet_cursor"), "error 只有角色窗口和聊天窗口可以调用。");

    f.app.shell.windows.erase("pet");
    EXPECT_EQ(f.app.invoke("game", "set_click_through", {{"enabled", false}}), "error 角色窗口不存在。");
}

TEST(PetWindowCommands, ScaleKeepsTheCorner) {
    struct Case {
        const char* name;
        json scale;
        std::string want;
        shell::PhysicalSize size;
    };
    const Case cases[] = {
        {"2.0", 2.0, "ok null", {840, 900}},
        {"0.8", 0.8, "ok null", {480, 640}},
        {"the integer 2", 2, "ok null", {840, 900}},
        {"0.79", 0.79, "error 角色大小需要在 80% 到 200% 之间。", {540, 640}},
        {"2.01", 2.01, "error 角色大小需要在 80% 到 200% 之间。", {540, 640}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PetCommands f;
        EXPECT_EQ(f.app.invoke("pet", "set_scale", {{"scale", c.scale}}), c.want);
        const auto& pet = f.app.shell.windows["pet"];
        EXPECT_EQ(pet.size, c.size);
        EXPECT_EQ(pet.position.x + pet.size.width, 1540);
        EXPECT_EQ(pet.position.y + pet.size.height, 940);
        const double want = c.want == "ok null" ? c.scale.get<double>() : 1.0;
        EXPECT_EQ(f.state().scale, want);
        EXPECT_EQ((*f.app.app->core().settings.lock())->scale, want);
    }
    PetCommands f;
    EXPECT_EQ(f.app.invoke("chat", "set_scale", {{"scale", 1.0}}), "error 请在桌面人物上调整大小。");
    f.app.shell.fail_next("set_size", "缩放失败");
    EXPECT_EQ(f.app.invoke("pet", "set_scale", {{"scale", 1.5}}), "error 缩放失败");
    EXPECT_EQ(f.state().scale, 1.0);
}

// The settings file is written before the scale is in force: a write that
// fails answers its error, and the settings in memory and the companion
// state keep the old scale; the window has its new size either way.
TEST(PetWindowCommands, TheScaleIsInForceOnlyOnceItsFileIsWritten) {
    struct Case {
        const char* name;
        bool writable;
        std::string want;
        double kept;
    };
    const Case cases[] = {
        {"the file is written", true, "ok null", 1.5},
        // A folder in the file's place: the rename fails, also for root.
        {"the file cannot be replaced", false, "error 无法保存玩家设置。", 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PetCommands f;
        const auto file = settings::player_settings::player_settings_path(f.root.path());
        if (!c.writable) testing::write_file(file / "blocked", "x");
        EXPECT_EQ(f.app.invoke("pet", "set_scale", {{"scale", 1.5}}), c.want);
        EXPECT_EQ(f.app.shell.windows["pet"].size, (shell::PhysicalSize{690, 675}));
        EXPECT_EQ((*f.app.app->core().settings.lock())->scale, c.kept);
        EXPECT_EQ(f.state().scale, c.kept);
        if (c.writable) {
            EXPECT_EQ(settings::player_settings::load_player_settings(f.root.path())->scale, 1.5);
        }
    }
}

TEST(PetWindowCommands, DragSettlesDockedAndRecordsThePlace) {
    PetCommands f;
    EXPECT_EQ(f.app.invoke("chat", "drag_pet"), "error 只有角色窗口可以拖动。");
    // Dropped 40 px above her docked height, the button already up.
    f.app.shell.windows["pet"].position = {1000, 1040 + 2 - 640 - 40};
    EXPECT_EQ(f.app.invoke("pet", "drag_pet"), "ok null");
    EXPECT_EQ(f.app.invoke("pet", "drag_pet"), "ok null");  // the same drag: no second thread
    auto& dock = f.app.app->pet_window().dock;
    ASSERT_TRUE(f.app.pump([&] { return !dock.dragging; }, 10s));
    EXPECT_TRUE(dock.docked);
    EXPECT_EQ(f.app.shell.windows["pet"].position, (shell::PhysicalPosition{1000, 402}));
    const auto saved = load_pet_position(f.root.path());
    ASSERT_TRUE(saved && *saved);
    EXPECT_EQ((*saved)->bottom, 1042);
    EXPECT_TRUE((*saved)->docked);
    EXPECT_EQ(std::count(f.app.shell.calls.begin(), f.app.shell.calls.end(), "begin_drag pet"), 2);
}

}  // namespace
}  // namespace tulv::pet
