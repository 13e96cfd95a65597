// The pet window's place over two real displays: a private Xorg with the
// dummy video driver and two outputs laid out by xrandr (1920 × 1080, the
// primary, and 1280 × 1024 to its right), which GDK reports as two monitors.
// She comes back where she was left on the same displays and docks at the
// primary's default place when the set changed. One shell per process:
// this file's suite runs alone.
#include <gtest/gtest.h>

#include <cstdlib>

#include "pet/placement.h"
#include "shell/pet_stage.h"

// Already included by the stage; named here so that this file compiles
// outside the unity batches, which Xlib's macros would leak into.
#include <X11/Xlib.h>
#undef None
#undef Bool

namespace tulv::pet {
namespace {

using namespace std::chrono_literals;
using namespace testing::pet_stage;

bool xrandr(const std::string& args) { return std::system(("xrandr " + args + " >/dev/null 2>&1").c_str()) == 0; }

// The dummy driver's first output is on at start; the second is given a
// mode and put to the right of the first.
void start_two_displays(PrivateDisplay& display) {
    static testing::TempDir dir;
    testing::start_private_xorg(display, dir.path());
    if (!display.pid) return;
    xrandr("--output DUMMY0 --mode 1920x1080 --pos 0x0 --primary");
    xrandr("--addmode DUMMY1 1280x1024");
    xrandr("--output DUMMY1 --mode 1280x1024 --right-of DUMMY0");
}

World& world() {
    static PrivateDisplay display;
    static ChildProcess compositor;
    static World* w = [] {
        auto* made = new World(display, compositor, os::open_x_pointer, start_two_displays);
        if (!made->failure.empty()) ADD_FAILURE() << made->failure;
        return made;
    }();
    return *w;
}

shell::PhysicalPosition where() { return world().shell->outer_position("pet").value(); }

TEST(PetTwoDisplaysReal, SheComesBackOnTheSameDisplaysAndDocksAtHomeOnOthers) {
    auto& w = world();
    ASSERT_TRUE(w.app) << "Xorg with the dummy driver (xserver-xorg-video-dummy) did not start";
    ASSERT_TRUE(pump_until([&] { return w.shell->monitors().size() == 2; }))
        << w.shell->monitors().size() << " monitors";
    const auto opened = open_pet_window(w);
    ASSERT_TRUE(opened) << opened.error();
    pump_for(300ms);
    const auto home = where();
    const auto size = w.shell->inner_size("pet").value();
    // At home: the primary's bottom-right, inside its 1920 px.
    EXPECT_LT(home.x + static_cast<int>(size.width), 1920);

    // Left on the second display, off its bottom line: the place is saved
    // with both displays.
    const shell::PhysicalPosition away{1920 + 300, 150};
    ASSERT_TRUE(w.shell->set_position("pet", away));
    ASSERT_TRUE(pump_until([&] {
        const auto saved = load_pet_position(w.root.path());
        return saved && *saved && (*saved)->right == away.x + static_cast<int>(size.width);
    })) << "the move was not saved";
    const auto saved = load_pet_position(w.root.path()).value().value();
    EXPECT_EQ(saved.displays.size(), 2u);
    EXPECT_FALSE(saved.docked);

    // The next start, same displays: where she was left.
    ASSERT_TRUE(w.shell->set_position("pet", {100, 100}));
    ASSERT_TRUE(pump_until([&] { return where() == shell::PhysicalPosition{100, 100}; }));
    ASSERT_TRUE(restore_pet_window(*w.app));
    EXPECT_TRUE(pump_until([&] { return where() == away; })) << where().x << "," << where().y;

    // The second display is gone: the next start docks her at home.
    ASSERT_TRUE(xrandr("--output DUMMY1 --off"));
    ASSERT_TRUE(pump_until([&] { return w.shell->monitors().size() == 1; }));
    ASSERT_TRUE(w.shell->set_position("pet", {100, 100}));
    ASSERT_TRUE(pump_until([&] { return where() == shell::PhysicalPosition{100, 100}; }));
    ASSERT_TRUE(restore_pet_window(*w.app));
    EXPECT_TRUE(pump_until([&] { return where() == home; })) << where().x << "," << where().y;
    const auto redone = load_pet_position(w.root.path()).value().value();
    EXPECT_EQ(redone.displays.size(), 1u);
    EXPECT_TRUE(redone.docked);
}

}  // namespace
}  // namespace tulv::pet
