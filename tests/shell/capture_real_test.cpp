// The screenshot tool on two real displays (capture_stage.h: 1920 × 1080 and
// 1280 × 1024 side by side), every capture started with the capture key
// typed by xdotool. A selection dragged across both displays shows in both
// windows with the toolbar on the one holding its corner; the copy button
// copies it, and another X client (xclip) reads back exactly the pixels of
// the frozen screens; the open button hands a PNG to the default image
// program (a recording desktop entry); the save dialog, answered with Enter,
// writes the PNG into Pictures; a pin opens at the selection, zooms around
// the pointer with one wheel step and closes on a double click, after which
// its picture answers 404. A second press of the key while a capture is
// open leaves it as it is. One shell per process: this file's suite runs
// alone. Pictures are kept under $TULV_SHOTS_DIR when set.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "capture/capture.h"
#include "capture/image_route.h"
#include "base/runtime.h"
#include "capture/session.h"
#include "shell/capture_stage.h"

// Already included by the stage; named here for what this file uses.
#include "support/xlib.h"
#include <gdk/gdkx.h>

namespace tulv::capture {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace testing::pet_stage;
using namespace testing::capture_stage;
using nlohmann::json;

// The default image program: a desktop entry in a data folder of the test's
// own that notes what it was handed. Set before the shell starts: GLib reads
// the data folders once.
fs::path install_viewer(const fs::path& data_home) {
    const auto apps = data_home / "applications";
    fs::create_directories(apps);
    const auto opened = data_home / "opened.txt";
    std::ofstream(apps / "tulv-test-viewer.desktop")
        << "[Desktop Entry]\nType=Application\nName=Viewer\nMimeType=image/png;\nExec=/bin/sh -c 'echo \"$1\" >> "
        << opened.string() << "' sh %f\n";
    std::ofstream(apps / "mimeapps.list") << "[Default Applications]\nimage/png=tulv-test-viewer.desktop\n";
    setenv("XDG_DATA_HOME", data_home.c_str(), 1);
    return opened;
}

// The save dialog opens in a Pictures folder of the test's own.
fs::path point_pictures(const fs::path& config_home) {
    const auto pictures = config_home / "Pictures";
    fs::create_directories(pictures);
    std::ofstream(config_home / "user-dirs.dirs") << "XDG_PICTURES_DIR=\"" << pictures.string() << "\"\n";
    setenv("XDG_CONFIG_HOME", config_home.c_str(), 1);
    return pictures;
}

testing::TempDir& data_home() {
    static testing::TempDir dir;
    return dir;
}

const fs::path& opened_list() {
    static const fs::path opened = install_viewer(data_home().path());
    return opened;
}

const fs::path& pictures_folder() {
    static testing::TempDir config_home;
    static const fs::path pictures = point_pictures(config_home.path());
    return pictures;
}

// The display and the compositor end at the process's exit; the shell and
// the application are left to it (GTK allows one shell per process).
CaptureWorld& stage() {
    static testing::PrivateDisplay display;
    static testing::ChildProcess compositor;
    (void)opened_list();
    (void)pictures_folder();
    static auto* made = [] {
        auto* world = new CaptureWorld(display, compositor);
        // No window here is transparent; without the compositor a picture of
        // the root shows the windows as they are on screen.
        if (compositor.pid > 0) {
            kill(compositor.pid, SIGTERM);
            waitpid(compositor.pid, nullptr, 0);
            compositor.pid = 0;
        }
        return world;
    }();
    return *made;
}

app::App& app() { return *stage().world.app; }
shell::Shell& shell() { return *stage().world.shell; }

// The value of `body` run as an async function in the window's page.
json eval(const std::string& label, const std::string& body) {
    std::optional<Result<std::string>> out;
    shell().evaluate_script(label, body, [&](Result<std::string> r) { out = std::move(r); });
    if (!pump_until([&] { return out.has_value(); }, 30s) || !*out) return json();
    return json::parse(**out, nullptr, false);
}

bool wait_page(const std::string& label, const std::string& condition) {
    return pump_until([&] { return eval(label, "return !!(" + condition + ");") == json(true); }, 30s);
}

bool xdo(const std::string& args) {
    const bool done = xdotool(args);
    sync_with_server();
    return done;
}

std::vector<std::string> capture_windows() {
    std::vector<std::string> out;
    for (const auto& label : shell().window_labels())
        if (label.starts_with("capture-")) out.push_back(label);
    return out;
}

void keep_shot(const std::string& name) {
    if (const char* dir = std::getenv("TULV_SHOTS_DIR"))
        std::system(("import -window root " + (fs::path(dir) / (name + ".png")).string() + " >/dev/null 2>&1").c_str());
}

std::string capture_state();

// Types the capture key as the player would and waits until the program's
// handler has run; says which step did not come.
::testing::AssertionResult type_capture_key() {
    const int before = stage().capture_presses;
    if (!xdo("key ctrl+alt+x")) return ::testing::AssertionFailure() << "xdotool failed";
    if (!pump_until([&] { return stage().capture_presses > before; }, 30s))
        return ::testing::AssertionFailure() << "the program did not get the capture key";
    return ::testing::AssertionSuccess();
}

// The held pictures the grab shows over the displays: mapped
// override-redirect windows exactly over one of the two outputs.
int frozen_covers() {
    ::Display* x = stage().world.x;
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) return -1;
    const Outputs outputs;
    int out = 0;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(x, children[i], &a) || !a.override_redirect || a.map_state != IsViewable) continue;
        if ((a.x == 0 && a.y == 0 && a.width == outputs.left_width && a.height == outputs.left_height) ||
            (a.x == outputs.left_width && a.y == 0 && a.width == outputs.right_width && a.height == outputs.right_height))
            ++out;
    }
    if (children) XFree(children);
    return out;
}

// Opens a capture with the capture key and waits until both windows are up
// and their pages ready. The screens stand still before the windows exist,
// and the pictures held over them go once the pages are painted.
::testing::AssertionResult open_capture() {
    if (auto typed = type_capture_key(); !typed) return typed;
    // The pictures go only after the pages were painted, which takes this
    // loop's turns: the check sees them whenever they came.
    if (!pump_until([] { return frozen_covers() == 2; }, 30s))
        return ::testing::AssertionFailure() << "the screens did not stand still: " << capture_state();
    if (!pump_until([] { return capture_windows().size() == 2; }, 30s))
        return ::testing::AssertionFailure() << "capture windows: " << capture_state();
    const bool ready = pump_until(
        [] {
            auto session = app().capture().session.lock();
            return session && **session && (**session)->ready >= 2;
        },
        60s);
    if (!ready) return ::testing::AssertionFailure() << "the pages were not ready: " << capture_state();
    if (!pump_until([] { return frozen_covers() == 0; }, 30s))
        return ::testing::AssertionFailure() << "the held pictures stayed over the pages: " << capture_state();
    return ::testing::AssertionSuccess();
}

// A drag with the left button from one desktop point to another.
void drag(int x0, int y0, int x1, int y1) {
    xdo("mousemove " + std::to_string(x0) + " " + std::to_string(y0));
    xdo("mousedown 1");
    xdo("mousemove " + std::to_string((x0 + x1) / 2) + " " + std::to_string((y0 + y1) / 2));
    xdo("mousemove " + std::to_string(x1) + " " + std::to_string(y1));
    xdo("mouseup 1");
}

// Clicks a toolbar button of a capture window where the window is.
bool click_button(const std::string& label, const std::string& action) {
    const auto box = eval(label, "const r = document.querySelector('[data-action=\"" + action +
                                     "\"]').getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];");
    const auto at = shell().outer_position(label);
    if (!box.is_array() || !at) return false;
    return xdo("mousemove " + std::to_string(at->x + int(box[0].get<double>())) + " " +
               std::to_string(at->y + int(box[1].get<double>())) + " click 1");
}

// What the capture windows show and the log says, for a failure message.
std::string capture_state() {
    std::string out;
    for (const auto& label : capture_windows()) {
        const auto at = shell().outer_position(label);
        const auto size = shell().inner_size(label);
        out += label + " at " + (at ? std::to_string(at->x) + "," + std::to_string(at->y) : "?") + " size " +
               (size ? std::to_string(size->width) + "x" + std::to_string(size->height) : "?") + " toast " +
               eval(label, "const t = document.querySelector('.capture-toast'); return t ? t.textContent : null;").dump() +
               "; ";
    }
    return out + testing::read_text(stage().world.root.path() / "work/logs/app.jsonl");
}

struct Png {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};

std::optional<Png> read_png(const fs::path& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
    image.format = PNG_FORMAT_RGBA;
    Png out{image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) return std::nullopt;
    return out;
}

// GTK's windows, for a failure message: type, mapped, active.
std::string toplevels() {
    std::string out;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next)
        out += std::string(G_OBJECT_TYPE_NAME(w->data)) + (gtk_widget_get_mapped(GTK_WIDGET(w->data)) ? " mapped" : "") +
               (gtk_window_is_active(GTK_WINDOW(w->data)) ? " active" : "") + "; ";
    g_list_free(windows);
    return out + "\n";
}

// How many pixels of `png` differ from the frozen screens, where the
// picture's corner is desktop pixel (left, top) and the screens are the
// two side by side.
std::size_t pixels_unlike_screens(const Png& png, const std::vector<SharedImage>& screens, int left, int top) {
    std::size_t differ = 0;
    for (std::uint32_t j = 0; j < png.height; ++j)
        for (std::uint32_t i = 0; i < png.width; ++i) {
            const int x = left + int(i), y = top + int(j);
            const std::size_t screen = x < 1920 ? 0 : 1;
            const int sx = x - (screen ? 1920 : 0), width = screen ? 1280 : 1920;
            const auto* want = reinterpret_cast<const std::uint8_t*>(screens[screen]->data()) + 8 + (std::size_t(y) * width + sx) * 4;
            const auto* got = png.rgba.data() + (std::size_t(j) * png.width + i) * 4;
            if (std::memcmp(want, got, 4) != 0) ++differ;
        }
    return differ;
}

std::vector<SharedImage> frozen_screens() {
    std::vector<SharedImage> screens;
    auto session = app().capture().session.lock();
    for (const auto& s : (**session)->screens) screens.push_back(s.image);
    return screens;
}

TEST(CaptureTwoDisplaysReal, SelectsAcrossBothCopiesOpensAndPins) {
    ASSERT_EQ(stage().world.failure, "");
    ASSERT_EQ(shell().monitors().size(), 2u) << testing::command_output("xrandr --listmonitors");
    xdo("mousemove 400 400");

    // A selection across both displays.
    ASSERT_TRUE(open_capture());
    const auto screens = frozen_screens();
    drag(1700, 300, 2200, 600);
    ASSERT_TRUE(wait_page("capture-1", "document.querySelector('.capture-toolbar')"));
    ASSERT_TRUE(wait_page("capture-0", "document.querySelector('.capture-frame')"));
    EXPECT_EQ(eval("capture-0", "return document.querySelectorAll('.capture-toolbar').length;"), json(0));
    EXPECT_EQ(eval("capture-1", "return document.querySelector('.capture-size').textContent;"), json("500 × 300"));
    // Each window draws the frame where the selection lies on its display.
    const std::string frame =
        "const r = document.querySelector('.capture-frame').getBoundingClientRect();"
        "return [Math.round(r.left), Math.round(r.top), Math.round(r.width), Math.round(r.height), innerWidth, innerHeight];";
    EXPECT_EQ(eval("capture-0", frame), json::array({1700, 300, 500, 300, 1920, 1080}));
    EXPECT_EQ(eval("capture-1", frame), json::array({-220, 300, 500, 300, 1280, 1024}));
    keep_shot("capture-across");
    EXPECT_EQ(shell().outer_position("capture-1").value(), (shell::PhysicalPosition{1920, 0})) << capture_state();

    // The copy button; another client reads the picture back.
    ASSERT_TRUE(click_button("capture-1", "capture_to_clipboard"));
    ASSERT_TRUE(pump_until([] { return capture_windows().empty(); }, 30s)) << capture_state();
    const auto copied = stage().world.root.path() / "copied.png";
    auto reading = std::async(std::launch::async, [&] {
        return std::system(("xclip -selection clipboard -t image/png -o > " + copied.string()).c_str());
    });
    ASSERT_TRUE(pump_until([&] { return reading.wait_for(0s) == std::future_status::ready; }, 30s));
    ASSERT_EQ(reading.get(), 0);
    const auto png = read_png(copied);
    ASSERT_TRUE(png);
    ASSERT_EQ(png->width, 500u);
    ASSERT_EQ(png->height, 300u);
    EXPECT_EQ(pixels_unlike_screens(*png, screens, 1700, 300), 0u);
    // The frozen screens held the squares (not a blank window).
    const auto* corner = reinterpret_cast<const std::uint8_t*>(screens[1]->data()) + 8;
    EXPECT_EQ((unsigned long)(corner[0] << 16 | corner[1] << 8 | corner[2]), square_colour(1920, 0));

    // Open: the default program gets a private PNG.
    ASSERT_TRUE(open_capture());
    drag(300, 200, 700, 500);
    ASSERT_TRUE(wait_page("capture-0", "document.querySelector('.capture-toolbar')"));
    ASSERT_TRUE(click_button("capture-0", "capture_open_with"));
    ASSERT_TRUE(pump_until([] { return capture_windows().empty(); }, 30s)) << capture_state();
    ASSERT_TRUE(pump_until([] { return testing::read_text(opened_list()).find(".png") != std::string::npos; }, 30s));
    const fs::path handed(testing::read_text(opened_list()).substr(0, testing::read_text(opened_list()).find('\n')));
    EXPECT_EQ(handed.parent_path(), stage().world.root.path() / "run" / "tulv-capture");
    const auto opened_png = read_png(handed);
    ASSERT_TRUE(opened_png);
    EXPECT_EQ(opened_png->width, 400u);

    // Save: the dialog opens in Pictures with the suggested name, and Enter,
    // as the player presses it there, writes the PNG.
    ASSERT_TRUE(open_capture());
    const auto saved_screens = frozen_screens();
    drag(100, 700, 340, 860);
    ASSERT_TRUE(wait_page("capture-0", "document.querySelector('.capture-toolbar')"));
    ASSERT_TRUE(click_button("capture-0", "capture_to_file"));
    ASSERT_TRUE(pump_until([] { return shown_file_dialog() != nullptr; }, 30s)) << toplevels() << capture_state();
    keep_shot("save-dialog");
    // A desktop's window manager gives a new dialog the keyboard; none runs
    // here, so the test does that once, then presses Enter as the player.
    GtkWindow* dialog = shown_file_dialog();
    XSetInputFocus(stage().world.x, gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(dialog))), RevertToParent,
                   CurrentTime);
    XSync(stage().world.x, 0);
    ASSERT_TRUE(pump_until([&] { return gtk_window_is_active(dialog); }, 30s)) << toplevels();
    xdo("key Return");
    ASSERT_TRUE(pump_until([] { return capture_windows().empty(); }, 30s)) << capture_state();
    std::vector<fs::path> saved;
    for (const auto& entry : fs::directory_iterator(pictures_folder())) saved.push_back(entry.path());
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_TRUE(std::regex_match(saved[0].filename().string(), std::regex(R"(Tulv-\d{8}-\d{6}\.png)")))
        << saved[0];
    const auto saved_png = read_png(saved[0]);
    ASSERT_TRUE(saved_png);
    EXPECT_EQ(saved_png->width, 240u);
    EXPECT_EQ(saved_png->height, 160u);
    EXPECT_EQ(pixels_unlike_screens(*saved_png, saved_screens, 100, 700), 0u);
    // The squares themselves, not only what the grab returned.
    const auto* last = saved_png->rgba.data() + (std::size_t(159) * 240 + 239) * 4;
    EXPECT_EQ((unsigned long)(last[0] << 16 | last[1] << 8 | last[2]), square_colour(339, 859));

    // Pin: at the selection's place; a wheel step zooms around the pointer;
    // a double press closes it and its picture is gone.
    ASSERT_TRUE(open_capture());
    drag(2000, 100, 2300, 300);
    ASSERT_TRUE(wait_page("capture-1", "document.querySelector('.capture-toolbar')"));
    ASSERT_TRUE(click_button("capture-1", "capture_to_pin"));
    std::string pin;
    ASSERT_TRUE(pump_until(
        [&] {
            for (const auto& label : shell().window_labels())
                if (label.starts_with("pin-") && shell().is_visible(label).value_or(false)) pin = label;
            return !pin.empty() && capture_windows().empty();
        },
        30s));
    const auto id = std::stoull(pin.substr(4));
    EXPECT_EQ(shell().outer_position(pin).value(), (shell::PhysicalPosition{2000, 100}));
    EXPECT_EQ(shell().inner_size(pin).value(), (shell::PhysicalSize{300, 200}));
    keep_shot("pin");
    xdo("mousemove 2100 150 click 4");
    ASSERT_TRUE(pump_until([&] { return shell().inner_size(pin).value().width == 330; }, 30s));
    EXPECT_EQ(shell().inner_size(pin).value(), (shell::PhysicalSize{330, 220}));
    // The pointed pixel (100, 50 into the window) stays under the pointer.
    EXPECT_EQ(shell().outer_position(pin).value(), (shell::PhysicalPosition{1990, 95}));
    EXPECT_EQ(serve_capture_image(app().capture(), {"GET", "/pin/" + std::to_string(id), std::nullopt}).status, 200);
    // One double click, the gesture that closes a pin (two presses 80 ms
    // apart), sent once; not a click repeated until the window reacts.
    xdo("mousemove 2150 180 click --repeat 2 --delay 80 1");
    ASSERT_TRUE(pump_until([&] { return !shell().is_visible(pin).has_value(); }, 30s));
    ASSERT_TRUE(pump_until(
        [&] {
            return serve_capture_image(app().capture(), {"GET", "/pin/" + std::to_string(id), std::nullopt}).body ==
                   kPinGone;
        },
        10s));
}

// The press's start has run through: the program handled the key and the
// capture task that the press set going ended.
::testing::AssertionResult press_capture_key() {
    if (auto typed = type_capture_key(); !typed) return typed;
    const bool ended = pump_until(
        [] {
            const auto running = running_task_names(app().runtime().executor());
            return std::ranges::find(running, "screen_capture") == running.end();
        },
        30s);
    return ended ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "the capture start did not end";
}

// A second press while a capture is open leaves it as it is: the same
// session and pictures, both windows with their pages and the selection;
// once the capture is cancelled the key starts a new one.
TEST(CaptureTwoDisplaysReal, ASecondPressWhileOpenChangesNothing) {
    ASSERT_EQ(stage().world.failure, "");
    xdo("mousemove 400 400");
    ASSERT_TRUE(open_capture());
    drag(300, 200, 700, 500);
    ASSERT_TRUE(wait_page("capture-0", "document.querySelector('.capture-toolbar')"));
    auto session_id = [] {
        auto session = app().capture().session.lock();
        return session && **session ? (**session)->id : 0;
    };
    const auto id = session_id();
    const auto screens = frozen_screens();
    const auto ids_drawn = app().capture().next_id.load();
    // A mark in each page: a page made again would not have it.
    for (const auto* label : {"capture-0", "capture-1"}) ASSERT_EQ(eval(label, "window.__before = 1; return 1;"), json(1));
    const std::string frame =
        "const f = document.querySelector('.capture-frame'); if (!f) return null;"
        "const r = f.getBoundingClientRect(); return [Math.round(r.left), Math.round(r.top), Math.round(r.width),"
        " Math.round(r.height), !!document.querySelector('.capture-toolbar'), window.__before === 1];";
    const json framed = json::array({300, 200, 400, 300, true, true});
    ASSERT_EQ(eval("capture-0", frame), framed);

    ASSERT_TRUE(press_capture_key());
    EXPECT_EQ(capture_windows(), (std::vector<std::string>{"capture-0", "capture-1"}));
    EXPECT_EQ(session_id(), id);
    EXPECT_EQ(app().capture().next_id.load(), ids_drawn);
    EXPECT_TRUE(app().core().capture_in_progress);
    const auto after = frozen_screens();
    ASSERT_EQ(after.size(), screens.size());
    for (std::size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].get(), screens[i].get()) << "screen " << i;
    EXPECT_EQ(eval("capture-0", frame), framed) << capture_state();
    EXPECT_EQ(eval("capture-1", "return window.__before === 1 && !document.querySelector('.capture-toolbar');"),
              json(true));
    keep_shot("capture-second-press");

    // Cancelled, the key opens a new capture with pages of its own.
    ASSERT_TRUE(click_button("capture-0", "cancel"));
    ASSERT_TRUE(pump_until([] { return capture_windows().empty() && !app().core().capture_in_progress; }, 30s))
        << capture_state();
    ASSERT_TRUE(open_capture());
    EXPECT_GT(session_id(), id);
    EXPECT_EQ(eval("capture-0", "return window.__before === undefined && !document.querySelector('.capture-frame');"),
              json(true));
    // The toolbar with a tool chosen, for a person to look at.
    drag(900, 300, 1500, 700);
    ASSERT_TRUE(wait_page("capture-0", "document.querySelector('.capture-toolbar')"));
    ASSERT_TRUE(click_button("capture-0", "pen"));
    ASSERT_TRUE(wait_page("capture-0", "document.querySelector('.capture-options')"));
    EXPECT_EQ(eval("capture-0", "return document.querySelector('[data-action=\"pen\"]').getAttribute('aria-pressed');"),
              json("true"));
    // Drawn once the page has painted a frame with it.
    eval("capture-0", "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return 1;");
    sync_with_server();
    keep_shot("capture-toolbar");
    ASSERT_TRUE(click_button("capture-0", "cancel"));
    EXPECT_TRUE(pump_until([] { return capture_windows().empty(); }, 30s)) << capture_state();
}

}  // namespace
}  // namespace tulv::capture
