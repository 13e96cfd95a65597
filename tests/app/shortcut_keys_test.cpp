// The program's shortcuts on the real facility: keybinder grabs on the test's
// X display, keys typed with xdotool as the player would, and a key another
// program holds first, which leaves exactly one warning.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "shell/config.h"
#include "app/setup.h"
#include "core/state.h"
#include "shell/gtk_loop.h"
#include "shell/shortcuts_linux.h"
#include "support/app_fixture.h"
#include "support/test_helpers.h"

#include "support/xlib.h"

namespace tulv::app {
namespace {

struct KeysOnX : ::testing::Test {
    static void SetUpTestSuite() { s_display_ok = tulv::testing::start_gtk_on_x11(); }

    void SetUp() override {
        ASSERT_TRUE(s_display_ok) << "needs an X display: run under xvfb-run";
        shortcuts = shell::create_linux_shortcuts().value();
        f = std::make_unique<tulv::testing::AppFixture>(settings::player_settings::PlayerSettings{}, nullptr,
                                                       tulv::testing::RealParts{nullptr, shortcuts.get()});
        f->app->core().session.set_signed_in(true);
    }
    void TearDown() override {
        f.reset();
        shortcuts.reset();
    }

    void start() {
        ASSERT_EQ(tulv::testing::show(setup_app(*f->app)), "ok");
        auto pet = shell::config::pet_window();
        pet.visible = false;
        ASSERT_TRUE(f->shell.create_window(pet));
    }
    bool type(const char* keys) { return std::system((std::string("xdotool key --clearmodifiers ") + keys).c_str()) == 0; }
    bool until(const std::function<bool()>& done) {
        return tulv::testing::turn_loop_until(
            [&] {
                f->shell.drain_main();
                return done();
            },
            std::chrono::seconds(10));
    }
    bool pet_visible() { return f->shell.windows.at("pet").visible; }

    static inline bool s_display_ok = false;
    std::unique_ptr<shell::GlobalShortcuts> shortcuts;
    std::unique_ptr<tulv::testing::AppFixture> f;
};

TEST_F(KeysOnX, CtrlShiftHHidesAndShowsHer) {
    start();
    ASSERT_TRUE(core::read_state(f->app->core()).value().shortcutWarnings.empty());
    ASSERT_TRUE(type("ctrl+shift+h"));
    ASSERT_TRUE(until([&] { return pet_visible(); }));
    ASSERT_TRUE(type("ctrl+shift+h"));
    ASSERT_TRUE(until([&] { return !pet_visible(); }));
    EXPECT_FALSE(core::read_state(f->app->core()).value().overlayVisible);
}

TEST_F(KeysOnX, AKeyHeldElsewhereIsTheOnlyWarning) {
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    const KeyCode h = XKeysymToKeycode(other, XStringToKeysym("h"));
    XGrabKey(other, h, ControlMask | ShiftMask, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
    XSync(other, False);

    start();
    const auto warnings = core::read_state(f->app->core()).value().shortcutWarnings;
    XCloseDisplay(other);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0],
              "Ctrl + Shift + H（显示 / 隐藏角色）不可用，可能已被其他程序占用。可使用托盘菜单操作；释放快捷键后重启可恢复。");
    // The others work: full click-through from the keyboard.
    ASSERT_TRUE(type("ctrl+shift+space"));
    ASSERT_TRUE(until([&] { return core::read_state(f->app->core()).value().clickThrough; }));
}

}  // namespace
}  // namespace tulv::app
