// The entrance view in real WebKitGTK on a desktop of its own (one colour,
// `xcompmgr -n`): a transparent window opened and placed over the whole
// 1920 × 1080 display as the program does it asks to start, dims the desktop
// to its last row and column, lights her feet when the comet lands, tells
// the core the character is revealed, and closes on Escape pressed through
// the X server. Needs a session bus; one shell per process.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "shell/view_desktop.h"
#include "support/test_helpers.h"
#include "support/view_host.h"

namespace tulv::shell {
namespace {

using nlohmann::json;

namespace desk = testing::pet_desktop;

testing::ViewDesktop& entrance_desk() {
    static testing::ViewDesktop d("entranceview");
    return d;
}

// Whether the window has sent this command (or logged this phase) since `from`.
bool sent(testing::ViewHost& h, std::size_t from, const std::string& command, const std::string& phase = "") {
    const auto& commands = h.commands();
    return std::any_of(commands.begin() + static_cast<std::ptrdiff_t>(from), commands.end(), [&](const auto& c) {
        if (c.label != "entrance-1" || c.command != command) return false;
        if (phase.empty()) return true;
        return c.args.is_object() && c.args.value("event", "") == "phase" && c.args.contains("data") &&
               c.args["data"].value("phase", "") == phase;
    });
}

TEST(EntranceViewReal, PlaysOverTheWholeDisplayAndClosesOnEscape) {
    auto& s = entrance_desk();
    ASSERT_TRUE(s.failure.empty()) << s.failure;
    auto* h = s.host.get();
    const json stage = testing::entrance_stage(desk::kScreenWidth, desk::kScreenHeight);
    h->answer_with("entrance_stage", stage);
    // The window as the program opens it: hidden, then placed over the
    // display (the size change can move it, so placed once more).
    const PhysicalSize display{desk::kScreenWidth, desk::kScreenHeight};
    WindowOptions options;
    options.label = "entrance-1";
    options.url = "index.html?view=entrance";
    options.title = "Tulv entrance under test";
    options.size = {double(display.width), double(display.height)};
    options.transparent = true;
    options.decorations = false;
    options.resizable = false;
    options.always_on_top = true;
    options.skip_taskbar = true;
    options.visible = false;
    options.background = Rgba{0, 0, 0, 0};
    const auto from = h->commands().size();
    ASSERT_TRUE(h->shell().create_window(options).has_value());
    ASSERT_TRUE(h->shell().set_position("entrance-1", {0, 0}).has_value());
    ASSERT_TRUE(h->shell().set_size("entrance-1", display).has_value());
    ASSERT_TRUE(h->shell().set_position("entrance-1", {0, 0}).has_value());
    ASSERT_TRUE(h->pump_until([&] { return sent(*h, from, "entrance_ready"); })) << "the page never asked to start";

    // When the comet has landed, the canvas is lit at her feet. The page
    // samples the spot on every frame from now on, so that a look that comes
    // late on a busy machine still sees the brightest moment.
    const double feet_x = stage["her"]["x"].get<double>() + stage["her"]["width"].get<double>() / 2;
    const double feet_y = stage["foot"].get<double>();
    ASSERT_TRUE(h->eval("entrance-1", "window.__feetLight = 0;"
                                      "const c = document.querySelector('.en-canvas');"
                                      "const sample = () => {"
                                      "  requestAnimationFrame(sample);"
                                      "  if (c.clientWidth === 0) return;"
                                      "  const f = c.width / c.clientWidth;"
                                      "  const d = c.getContext('2d').getImageData(Math.round((" +
                                          std::to_string(feet_x) + " - 8) * f), Math.round((" + std::to_string(feet_y) +
                                          " - 24) * f), 16, 16).data;"
                                          "  for (let i = 3; i < d.length; i += 4) window.__feetLight = Math.max(window.__feetLight, d[i]); };"
                                          "sample(); return true;")
                    .value_or(json()) == true);
    // What `entrance_ready` does in the program.
    ASSERT_TRUE(h->shell().show("entrance-1").has_value());

    // The X server's own word on the window: the whole display, not a row less.
    std::optional<desk::Box> box;
    ASSERT_TRUE(h->pump_until([&] {
        if (auto found = s.desktop.window(options.title)) box = found->second;
        return box.has_value();
    }));
    EXPECT_EQ(box->x, 0);
    EXPECT_EQ(box->y, 0);
    EXPECT_EQ(box->width, desk::kScreenWidth);
    EXPECT_EQ(box->height, desk::kScreenHeight);
    // And the page's drawing reaches the screen there: its veil dims the
    // desktop in the last row and the last column, far from her.
    const desk::Box last_row{0, desk::kScreenHeight - 1, 1, 1}, last_column{desk::kScreenWidth - 1, 300, 1, 1};
    auto dimmed = [&](desk::Box at) { return !desk::shows_root(s.desktop.grab(at).at(at.x, at.y)); };
    EXPECT_TRUE(h->pump_until([&] { return dimmed(last_row) && dimmed(last_column); }))
        << "the veil never reached the display's edges";
    s.desktop.grab({0, 0, desk::kScreenWidth, desk::kScreenHeight}).save("entrance-view-screen.ppm");

    ASSERT_TRUE(h->pump_until([&] { return sent(*h, from, "log_client_event", "land"); }));
    ASSERT_TRUE(h->pump_until([&] { return sent(*h, from, "entrance_reveal"); })) << "never revealed";
    const json light = h->eval("entrance-1", "return window.__feetLight;").value_or(json());
    ASSERT_TRUE(light.is_number()) << light;
    EXPECT_GT(light.get<int>(), 100);

    // Escape through the X server ends it: the page asks the core to close.
    ASSERT_TRUE(h->shell().focus("entrance-1").has_value());
    // The key goes where the X server's input focus is: the page can think
    // itself focused before the server has moved the focus to its window.
    ASSERT_TRUE(h->pump_until([&] {
        return testing::command_output("xdotool getwindowfocus getwindowname") == options.title + "\n" &&
               h->eval("entrance-1", "return document.hasFocus();").value_or(json()) == true;
    })) << "the entrance never took the focus";
    (void)h->eval("entrance-1", "window.__keys = []; ['keydown', 'keyup', 'focus', 'blur'].forEach((t) =>"
                                "  window.addEventListener(t, (e) => window.__keys.push([t, e.key ?? null]), true));"
                                "return true;");
    (void)testing::command_output("xdotool key Escape");
    EXPECT_TRUE(h->pump_until([&] { return sent(*h, from, "entrance_close"); }, std::chrono::seconds(10)))
        << "Escape did not close the entrance; the page saw "
        << h->eval("entrance-1", "return window.__keys;").value_or(json("nothing")).dump() << "; the keyboard's window: "
        << testing::command_output("xdotool getwindowfocus getwindowname");
    (void)h->shell().close("entrance-1");
    EXPECT_TRUE(h->pump_until([&] {
        const auto labels = h->shell().window_labels();
        return std::find(labels.begin(), labels.end(), "entrance-1") == labels.end();
    }));
}

}  // namespace
}  // namespace tulv::shell
