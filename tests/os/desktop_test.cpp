// The full-screen check on a private Xvfb, where the test plays the window
// manager: it names a supporting window, an active window and that window's
// state on the root, as an EWMH window manager would. Windows of every type
// go through the quiet watcher's pass, as the program runs it.
#include "os/desktop_linux.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "core/state.h"
#include "shell/private_display.h"
#include "support/app_fixture.h"
#include "support/test_helpers.h"

#include "support/xlib.h"
#include "tray/context.h"
#include "tray/quiet.h"

namespace tulv::os {
namespace {

struct PlayedWindowManager : ::testing::Test {
    void SetUp() override {
        if (const char* d = std::getenv("DISPLAY")) saved_display = d;
        testing::start_private_display(server, "1280x800x24");
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        root = DefaultRootWindow(display);
        window = XCreateSimpleWindow(display, root, 100, 100, 300, 200, 0, 0, 0);
        set_pid(window, 1);  // another program's window
    }
    void TearDown() override {
        if (display) XCloseDisplay(display);
        desktop.reset();
        if (saved_display) setenv("DISPLAY", saved_display->c_str(), 1);
    }

    Atom atom(const char* name) { return XInternAtom(display, name, False); }
    void set_window(Window on, const char* name, Window value) {
        XChangeProperty(display, on, atom(name), XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&value), 1);
        XSync(display, False);
    }
    void set_pid(Window on, long pid) {
        XChangeProperty(display, on, atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&pid), 1);
        XSync(display, False);
    }
    void set_atoms(Window on, const char* property, const std::vector<const char*>& names) {
        std::vector<Atom> atoms;
        for (auto* n : names) atoms.push_back(atom(n));
        XChangeProperty(display, on, atom(property), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(atoms.data()), int(atoms.size()));
        XSync(display, False);
    }
    void set_state(Window on, std::vector<const char*> names) { set_atoms(on, "_NET_WM_STATE", names); }
    std::string ask() {
        auto answer = desktop->fullscreen_in_front();
        return answer ? (*answer ? "full-screen" : "not") : "error: " + answer.error();
    }

    std::optional<std::string> saved_display;
    testing::PrivateDisplay server;
    Display* display = nullptr;
    Window root = 0;
    Window window = 0;
    std::unique_ptr<Desktop> desktop = create_x_desktop();
};

TEST_F(PlayedWindowManager, AnswersFromTheActiveWindowOfAnotherProgram) {
    // No window manager says anything yet.
    EXPECT_EQ(ask(), "not");
    set_window(root, "_NET_SUPPORTING_WM_CHECK", window);
    EXPECT_EQ(ask(), "not");  // nothing is active
    set_window(root, "_NET_ACTIVE_WINDOW", window);
    EXPECT_EQ(ask(), "not");
    set_state(window, {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_FULLSCREEN"});
    EXPECT_EQ(ask(), "full-screen");

    // Our own window never counts.
    set_pid(window, getpid());
    EXPECT_EQ(ask(), "not");
    set_pid(window, 1);

    // A frame covering the monitor counts without the state.
    set_state(window, {});
    XMoveResizeWindow(display, window, 0, 0, 1280, 800);
    XMapWindow(display, window);
    XSync(display, False);
    EXPECT_EQ(ask(), "full-screen");

    // An active window that is gone is nothing in front, not a crash.
    XDestroyWindow(display, window);
    XSync(display, False);
    EXPECT_EQ(ask(), "not");
}

// What the player sees: the watcher's pass with the program's own check
// quiets and freezes her only while a normal window of another program
// fills the display and has the focus. Each window is full-screen by its
// state and by its size alike, so that neither way lets a panel or the
// desktop's icons window through.
struct WatchedDesktop : PlayedWindowManager {
    void SetUp() override {
        PlayedWindowManager::SetUp();
        set_window(root, "_NET_SUPPORTING_WM_CHECK", window);
    }
    // A full-screen window of another program with these types (none: the
    // property is not set), given the focus; then one watcher pass.
    core::AppSnapshot focus_and_watch(const std::optional<std::vector<const char*>>& types, bool transient) {
        const Window shown = XCreateSimpleWindow(display, root, 0, 0, 1280, 800, 0, 0, 0);
        set_pid(shown, 1);
        if (types) set_atoms(shown, "_NET_WM_WINDOW_TYPE", *types);
        if (transient) XSetTransientForHint(display, shown, window);
        set_state(shown, {"_NET_WM_STATE_FULLSCREEN"});
        XMapWindow(display, shown);
        set_window(root, "_NET_ACTIVE_WINDOW", shown);
        tray::quiet::watch_pass(*fixture.app->contexts().tray, inputs, watch);
        XDestroyWindow(display, shown);
        XSync(display, False);
        return core::read_state(fixture.app->core()).value();
    }

    testing::AppFixture fixture{{}, [this](app::Platform& platform) { platform.desktop = desktop.get(); }};
    // The watcher's inputs as the program starts it: the platform's check.
    tray::quiet::WatchInputs inputs{.desktop = fixture.app->platform().desktop};
    tray::quiet::WatchState watch;
};

TEST_F(WatchedDesktop, OnlyANormalWindowInFrontQuietsAndFreezesHer) {
    using Types = std::optional<std::vector<const char*>>;
    struct Case {
        const char* name;
        Types types;
        bool transient;
        bool counts;
    };
    const Case cases[] = {
        {"normal", Types{{"_NET_WM_WINDOW_TYPE_NORMAL"}}, false, true},
        {"the desktop's icons", Types{{"_NET_WM_WINDOW_TYPE_DESKTOP"}}, false, false},
        {"no type", std::nullopt, false, true},
        {"a dock", Types{{"_NET_WM_WINDOW_TYPE_DOCK"}}, false, false},
        {"a toolkit's own type before normal",
         Types{{"_KDE_NET_WM_WINDOW_TYPE_OVERRIDE", "_NET_WM_WINDOW_TYPE_NORMAL"}}, false, true},
        {"a dialog", Types{{"_NET_WM_WINDOW_TYPE_DIALOG"}}, false, false},
        {"an empty list", Types{std::vector<const char*>{}}, false, true},
        {"a splash screen", Types{{"_NET_WM_WINDOW_TYPE_SPLASH"}}, false, false},
        {"only a toolkit's own type", Types{{"_KDE_NET_WM_WINDOW_TYPE_OVERRIDE"}}, false, true},
        {"no type, transient for another window (a dialog)", std::nullopt, true, false},
        {"the first known type decides", Types{{"_NET_WM_WINDOW_TYPE_DESKTOP", "_NET_WM_WINDOW_TYPE_NORMAL"}}, false,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto state = focus_and_watch(c.types, c.transient);
        EXPECT_EQ(fixture.app->core().fullscreen_active.load(), c.counts);
        EXPECT_EQ(state.quiet, c.counts);
        EXPECT_EQ(state.frozen, c.counts);
    }
}

}  // namespace
}  // namespace tulv::os
