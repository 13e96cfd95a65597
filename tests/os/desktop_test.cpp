// The full-screen check on a private Xvfb, where the test plays the window
// manager: it names a supporting window, an active window and that window's
// state on the root, as an EWMH window manager would.
#include "os/desktop_linux.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "shell/private_display.h"
#include "support/test_helpers.h"

// After GoogleTest: Xlib's macros (None, Bool) would break its headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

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
    void set_state(Window on, std::vector<const char*> names) {
        std::vector<Atom> atoms;
        for (auto* n : names) atoms.push_back(atom(n));
        XChangeProperty(display, on, atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(atoms.data()), int(atoms.size()));
        XSync(display, False);
    }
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

}  // namespace
}  // namespace tulv::os
