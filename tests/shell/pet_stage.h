// The stage of the pet window for real: an X display of its own with a
// compositor and a fake panel (a window manager made of root properties
// that GDK reads: a 40 px panel at the bottom), the real shell and an
// application on it, and a plain X window under the pet that counts the
// presses reaching it. The pet-window test and `pet_hit_bench` share it;
// one stage per process (the shell starts once).
#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "shell/gtk_loop.h"
#include "net/routes.h"
#include "app/app.h"
#include "shell/config.h"
#include "os/pointer_linux.h"
#include "pet/pet_window.h"
#include "pet/placement.h"
#include "pet/window_events.h"
#include "shell/private_display.h"
#include "shell/shell_linux.h"
#include "shell/shortcuts_linux.h"
#include "shell/web_assets.h"
#include "support/pet_desktop.h"
#include "support/fake_autostart.h"
#include "support/fake_shortcuts.h"
#include "support/fake_tray.h"
#include "support/left_out_seams.h"
#include "support/test_helpers.h"

#include "support/xlib.h"

namespace tulv::testing::pet_stage {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::PrivateDisplay;

using pet_desktop::kPanel;
using pet_desktop::kScreenHeight;
using pet_desktop::kScreenWidth;
using pet_desktop::publish_fake_panel;

// A plain window below the pet that counts the presses reaching it.
struct PressCounter {
    explicit PressCounter(::Display* x) : x(x) {
        XSetWindowAttributes attributes{};
        attributes.override_redirect = 1;
        attributes.event_mask = ButtonPressMask;
        window = XCreateWindow(x, DefaultRootWindow(x), 0, 0, kScreenWidth, kScreenHeight - kPanel, 0, CopyFromParent,
                               InputOutput, nullptr, CWOverrideRedirect | CWEventMask, &attributes);
        XMapWindow(x, window);
        XLowerWindow(x, window);
        XSync(x, 0);
    }
    int presses() {
        XSync(x, 0);
        while (XPending(x)) {
            XEvent e;
            XNextEvent(x, &e);
            if (e.type == ButtonPress) ++count;
        }
        return count;
    }
    ::Display* x;
    Window window = 0;
    int count = 0;
};

inline bool xdotool(const std::string& args) { return std::system(("xdotool " + args).c_str()) == 0; }

// One Xvfb screen of 1920 × 1080.
inline void start_screen_display(PrivateDisplay& display) {
    start_private_display(display, std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24");
}

struct World {
    // The display and the compositor belong to the caller, which ends them
    // at its exit: a process left running would keep the test's output
    // open after it ended.
    World(PrivateDisplay& display, ChildProcess& compositor,
          os::Pointers& pointers = os::x_pointers(),
          const std::function<void(PrivateDisplay&)>& start_display = start_screen_display, bool real_keys = false,
          capture::CaptureSources capture_sources = {}) {
        start_display(display);
        x = XOpenDisplay(nullptr);
        if (!x) {
            failure = "no private display";
            return;
        }
        publish_fake_panel(x);
        below = std::make_unique<PressCounter>(x);
        start_child(compositor, {"xcompmgr", "-n"});
        auto config = shell::shell_config(shell::config::generate_context(shell::web_assets::embedded_asset_table()),
                                          {"tulv"}, {});
        config.application_id = "app.tulv.pettest.p" + std::to_string(getpid());
        auto started = shell::start_linux_shell(std::move(config));
        if (!started || !started->shell) {
            failure = started ? "forwarded" : started.error();
            return;
        }
        shell = std::move(started->shell);
        // Real keys are grabbed on the display (keybinder); otherwise a fake
        // takes the registrations.
        shell::GlobalShortcuts* chosen_keys = &shortcuts;
        if (real_keys) {
            auto made = shell::create_linux_shortcuts();
            if (!made) {
                failure = made.error();
                return;
            }
            keys = std::move(*made);
            chosen_keys = keys.get();
        }
        auto core = std::make_unique<core::AppCore>(root.path(), std::make_shared<net::routes::RouteTable>(root.path()),
                                                   log::Logger(root / "work/logs", "session"),
                                                   settings::player_settings::PlayerSettings{},
                                                   app::initial_state({}, 0));
        app::Platform platform{*shell, tray, *chosen_keys, launch_at_login, nullptr, nullptr, &pointers};
        platform.capture = std::move(capture_sources);
        app = std::make_unique<app::App>(std::move(platform), runtime, std::move(core),
                                         tulv::testing::without_entrance_or_game());
    }
    ~World() {
        if (app) app->pet_window().stop_and_join();
        app.reset();
        runtime.stop();
        if (x) XCloseDisplay(x);
    }
    std::string failure;
    ::Display* x = nullptr;
    std::unique_ptr<PressCounter> below;
    std::unique_ptr<shell::Shell> shell;
    TempDir root;
    FakeTray tray;
    FakeShortcuts shortcuts;
    std::unique_ptr<shell::GlobalShortcuts> keys;
    FakeLaunchAtLogin launch_at_login;
    Runtime runtime;
    std::unique_ptr<app::App> app;
};

inline bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    return turn_loop_until(done, limit);
}

// Has the X server carry out every request the shell has made (an input
// shape, a move) and runs the events that came back: what the loop asked of
// the server is done before a test sends input of its own.
inline void sync_with_server() {
    gdk_display_sync(gdk_display_get_default());
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

inline void pump_for(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    pump_until([&] { return std::chrono::steady_clock::now() > end; }, span + 1s);
}

// GTK's own file dialog (open or save; no portal runs on the test's
// display) once it is on screen; none before.
inline GtkWindow* shown_file_dialog() {
    GList* windows = gtk_window_list_toplevels();
    GtkWindow* found = nullptr;
    for (GList* w = windows; w; w = w->next)
        if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_mapped(GTK_WIDGET(w->data)))
            found = GTK_WINDOW(w->data);
    g_list_free(windows);
    return found;
}

// The pet window in the order the program's start-up opens it, on a page
// that draws nothing: created hidden, its place restored, shown after.
// Shown first, its mapping reports a move, and the place save that follows
// 250 ms later writes the unrestored window's place into the file the
// restore then reads: she would start wherever the window first mapped.
inline Result<> open_pet_window(World& w) {
    auto options = shell::config::pet_window();
    options.url = "index.html?view=test";
    TRY(w.shell->create_window(options));
    pet::install_window_events(*w.app->contexts().pet);
    TRY(pet::restore_pet_window(*w.app->contexts().pet));
    // What showing the character does to the window.
    TRY(w.shell->show("pet"));
    if (!pump_until([&] { return w.shell->is_visible("pet").value_or(false); }))
        return fail(std::string("the pet window did not show"));
    return {};
}

// Where the pet window is on the screen.
inline shell::PhysicalPosition pet_position(World& world) { return world.shell->outer_position("pet").value(); }

}  // namespace tulv::testing::pet_stage
