// The screenshot tool's real stage: a private Xorg with the dummy video
// driver and two outputs side by side, a root painted in 50-pixel squares of
// different colours, the real shell with the embedded front end, the command
// router, the media routes and the capture key grabbed on the display. The
// capture test runs on two ordinary displays; `capture_start_bench` on two 4K
// ones. One stage per process (the shell starts once).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "shell/config.h"
#include "app/app.h"
#include "app/companion_calls.h"
#include "app/setup.h"
#include "capture/capture.h"
#include "capture/media_protocol.h"
#include "app/command_table.h"
#include "commands/router.h"
#include "os/pointer_linux.h"
#include "os/screen_grab_linux.h"
#include "settings/player_settings.h"
#include "settings/shortcut_actions.h"
#include "shell/bridge.h"
#include "shell/pet_stage.h"
#include "support/dev_service_catalogue.h"

#include "support/xlib.h"
#include "support/fake_command_calls.h"

namespace tulv::testing::capture_stage {

// The sizes of the left and the right output.
struct Outputs {
    int left_width = 1920;
    int left_height = 1080;
    int right_width = 1280;
    int right_height = 1024;
    int width() const { return left_width + right_width; }
    int height() const { return left_height > right_height ? left_height : right_height; }
};

inline bool xrandr(const std::string& args) {
    return std::system(("xrandr " + args + " >/dev/null 2>&1").c_str()) == 0;
}

// A 60 Hz mode of that size for output DUMMY<index>, placed as `place` says.
inline void set_output(int index, int width, int height, const std::string& place) {
    const std::string name = "tulv-" + std::to_string(index);
    const int total_width = width + 160, total_height = height + 30;
    const double megahertz = double(total_width) * total_height * 60 / 1e6;
    xrandr("--newmode " + name + " " + std::to_string(megahertz) + " " + std::to_string(width) + " " +
           std::to_string(width + 48) + " " + std::to_string(width + 80) + " " + std::to_string(total_width) + " " +
           std::to_string(height) + " " + std::to_string(height + 3) + " " + std::to_string(height + 8) + " " +
           std::to_string(total_height));
    const std::string output = "DUMMY" + std::to_string(index);
    xrandr("--addmode " + output + " " + name);
    xrandr("--output " + output + " --mode " + name + " " + place);
}

inline void start_outputs(PrivateDisplay& display, const Outputs& outputs) {
    static TempDir dir;
    start_private_xorg(display, dir.path(), outputs.width(), outputs.height());
    if (!display.pid) return;
    set_output(0, outputs.left_width, outputs.left_height, "--pos 0x0 --primary");
    set_output(1, outputs.right_width, outputs.right_height, "--right-of DUMMY0");
    xrandr("--query");
}

// The colour of the 50-pixel square holding desktop pixel (x, y).
inline unsigned long square_colour(int x, int y) {
    const unsigned long r = (x / 50 * 37 + 20) % 256, g = (y / 50 * 53 + 40) % 256, b = ((x / 50 + y / 50) * 29) % 256;
    return r << 16 | g << 8 | b;
}

// The compositor paints the root from the pixmap named by _XROOTPMAP_ID.
inline void paint_squares(::Display* x, int width, int height) {
    const Window root = DefaultRootWindow(x);
    const Pixmap squares = XCreatePixmap(x, root, unsigned(width), unsigned(height), unsigned(DefaultDepth(x, DefaultScreen(x))));
    GC gc = XCreateGC(x, squares, 0, nullptr);
    for (int top = 0; top < height; top += 50)
        for (int left = 0; left < width; left += 50) {
            XSetForeground(x, gc, square_colour(left, top));
            XFillRectangle(x, squares, gc, left, top, 50, 50);
        }
    XFreeGC(x, gc);
    XChangeProperty(x, root, XInternAtom(x, "_XROOTPMAP_ID", 0), XA_PIXMAP, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&squares), 1);
    XSetWindowBackgroundPixmap(x, root, squares);
    XClearWindow(x, root);
    XSync(x, 0);
}

// The program's capture action alone, each run counted once the program's
// own has run.
class CountedCapture final : public settings::ShortcutActions {
public:
    CountedCapture(settings::ShortcutActions& program, int& runs) : m_program(program), m_runs(runs) {}

    bool handles(settings::ShortcutAction action) const override {
        return action == settings::ShortcutAction::capture;
    }
    void run(settings::ShortcutAction action) override {
        m_program.run(action);
        ++m_runs;
    }

private:
    settings::ShortcutActions& m_program;
    int& m_runs;
};

struct CaptureWorld {
    CaptureWorld(PrivateDisplay& display, ChildProcess& compositor, const Outputs& outputs = {})
        : world(display, compositor, os::x_pointers(), [&](PrivateDisplay& d) { start_outputs(d, outputs); }, true,
                {&os::x_screen_grabbers(), &os::x_pointers()}) {
        if (!world.failure.empty()) return;
        XUnmapWindow(world.x, world.below->window);
        paint_squares(world.x, outputs.width(), outputs.height());
        const auto runtime = world.root.path() / "run";
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);

        auto& app = *world.app;
        bridge = std::make_unique<shell::Bridge>(*world.shell, shell::config::permission_table());
        bridge->attach();
        if (auto installed = app::install_command_router(app, *bridge, testing::gated_services()); !installed)
            world.failure = installed.error();
        capture::register_media_routes(*app.contexts().capture);
        pet::install_window_events(*app.contexts().pet);
        auto& catalogue = app.core().catalogue.state;
        **catalogue.locale.lock() = "zh";
        const auto zh = nlohmann::json::parse(read_text(catalogue_data_dir() / "zh.json"));
        auto& texts = (**catalogue.messages.lock())["zh"];
        for (const auto& [key, text] : zh.at("messages").items())
            if (text.is_string()) texts[key] = text.get<std::string>();
        // The capture key as the program grabs and routes it; each press
        // counted once the program's action has run.
        app.core().session.set_signed_in(true);
        capture_key = std::make_unique<CountedCapture>(app.companion_calls(), capture_presses);
        const auto warnings =
            app::install_shortcuts(app, settings::player_settings::PlayerSettings{}, *capture_key);
        if (!warnings.empty()) world.failure = warnings.front();
    }

    pet_stage::World world;
    std::unique_ptr<shell::Bridge> bridge;
    // Presses of the capture key the program has handled (main thread).
    int capture_presses = 0;
    std::unique_ptr<CountedCapture> capture_key;
};

}  // namespace tulv::testing::capture_stage
