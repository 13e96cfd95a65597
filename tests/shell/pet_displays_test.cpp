// The pet window's place over two real displays: a private Xorg with the
// dummy video driver and two outputs laid out by xrandr (1920 × 1080, the
// primary, and 1280 × 1024 to its right), which GDK reports as two monitors.
// On the same displays she comes back on the display she was left on (docked
// on its bottom edge); when the set changed she docks at the primary's
// default place. One shell per process:
// this file's suite runs alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "pet/placement.h"
#include "shell/pet_stage.h"

// Already included by the stage; named here for what this file uses.
#include "support/xlib.h"

namespace tulv::pet {
namespace {

using namespace std::chrono_literals;
using namespace testing::pet_stage;

bool xrandr(const std::string& args) { return std::system(("xrandr " + args + " >/dev/null 2>&1").c_str()) == 0; }

// Changes the outputs, then asks for the full list: the driver reports an
// output connected only once it has a mode, and only a probe (which the
// plain query makes) refreshes what GDK reads without probing.
bool set_outputs(const std::vector<std::string>& changes) {
    for (const auto& change : changes)
        if (!xrandr(change)) return false;
    return xrandr("--query");
}

// The dummy driver's first output is on at start; the second is given a
// mode and put to the right of the first.
void start_two_displays(PrivateDisplay& display) {
    static testing::TempDir dir;
    testing::start_private_xorg(display, dir.path());
    if (!display.pid) return;
    set_outputs({"--output DUMMY0 --mode 1920x1080 --pos 0x0 --primary", "--addmode DUMMY1 1280x1024",
                 "--output DUMMY1 --mode 1280x1024 --right-of DUMMY0"});
}

World& two_display_world() {
    static PrivateDisplay display;
    static ChildProcess compositor;
    static World* w = [] {
        auto* made = new World(display, compositor, os::x_pointers(), start_two_displays);
        if (!made->failure.empty()) ADD_FAILURE() << made->failure;
        return made;
    }();
    return *w;
}

TEST(PetTwoDisplaysReal, SheComesBackOnTheSameDisplaysAndDocksAtHomeOnOthers) {
    auto& w = two_display_world();
    ASSERT_TRUE(w.app) << "Xorg with the dummy driver (xserver-xorg-video-dummy) did not start";
    ASSERT_TRUE(pump_until([&] { return w.shell->monitors().size() == 2; }))
        << w.shell->monitors().size() << " monitors; xrandr: " << testing::command_output("xrandr --listmonitors");
    const auto opened = open_pet_window(w);
    ASSERT_TRUE(opened) << opened.error();
    // At home, docked on the primary's work area (32 px in from its right
    // edge, 2 px below its bottom), once her size and place have come back
    // from the server.
    const auto monitors = w.shell->monitors();
    const auto primary = std::ranges::find_if(monitors, [](const shell::Monitor& m) { return m.primary; });
    ASSERT_NE(primary, monitors.end());
    const auto home_for = [&](const shell::PhysicalSize& s) {
        return shell::PhysicalPosition{
            primary->work_position.x + primary->work_size.width - 32 - static_cast<int>(s.width),
            primary->work_position.y + primary->work_size.height + 2 - static_cast<int>(s.height)};
    };
    ASSERT_TRUE(pump_until([&] { return pet_position(two_display_world()) == home_for(w.shell->inner_size("pet").value()); }))
        << pet_position(two_display_world()).x << "," << pet_position(two_display_world()).y;
    const auto size = w.shell->inner_size("pet").value();
    const auto home = pet_position(two_display_world());
    // At home: the primary's bottom-right, inside its 1920 px.
    EXPECT_LT(home.x + static_cast<int>(size.width), 1920);

    // Put on the second display by the program, still docked: the place is
    // saved with both displays.
    const shell::PhysicalPosition away{1920 + 300, 150};
    ASSERT_TRUE(w.shell->set_position("pet", away));
    ASSERT_TRUE(pump_until([&] {
        const auto saved = load_pet_position(w.root.path());
        return saved && *saved && (*saved)->right == away.x + static_cast<int>(size.width);
    })) << "the move was not saved";
    const auto saved = load_pet_position(w.root.path()).value().value();
    EXPECT_EQ(saved.displays.size(), 2u);
    EXPECT_TRUE(saved.docked);

    // The next start, same displays: on the display she was left on, docked
    // on its bottom edge (no panel there: 2 px below its 1,024th row).
    ASSERT_TRUE(w.shell->set_position("pet", {100, 100}));
    ASSERT_TRUE(pump_until([&] { return pet_position(two_display_world()) == shell::PhysicalPosition{100, 100}; }));
    ASSERT_TRUE(restore_pet_window(*w.app->contexts().pet));
    const shell::PhysicalPosition on_second{away.x, 1024 + 2 - static_cast<int>(size.height)};
    EXPECT_TRUE(pump_until([&] { return pet_position(two_display_world()) == on_second; })) << pet_position(two_display_world()).x << "," << pet_position(two_display_world()).y;

    // The second display is gone: the next start docks her at home.
    ASSERT_TRUE(set_outputs({"--output DUMMY1 --off"}));
    ASSERT_TRUE(pump_until([&] { return w.shell->monitors().size() == 1; }));
    ASSERT_TRUE(w.shell->set_position("pet", {100, 100}));
    ASSERT_TRUE(pump_until([&] { return pet_position(two_display_world()) == shell::PhysicalPosition{100, 100}; }));
    ASSERT_TRUE(restore_pet_window(*w.app->contexts().pet));
    EXPECT_TRUE(pump_until([&] { return pet_position(two_display_world()) == home; })) << pet_position(two_display_world()).x << "," << pet_position(two_display_world()).y;
    const auto redone = load_pet_position(w.root.path()).value().value();
    EXPECT_EQ(redone.displays.size(), 1u);
    EXPECT_TRUE(redone.docked);
}

}  // namespace
}  // namespace tulv::pet
