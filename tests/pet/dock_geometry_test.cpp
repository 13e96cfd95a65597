#include "pet/dock_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tulv::pet {
namespace {

using characters::BoxF;
using characters::character_box;
using characters::display_distance;

// One 1920 × 1080 display with a 40 px panel at the bottom.
shell::Monitor panel_display(double scale = 1.0, int x = 0) {
    return {"A", {x, 0}, {1920, 1080}, {x, 0}, {1920, 1040}, scale, true};
}

// A pet window 540 × 640 (character scale 1) whose bottom edge is `above`
// logical px over its docked height on a display of scale s.
WindowRect above_line(int above, double s = 1.0, int height = 640) {
    const int h = int(height * s);
    return {1000, 1040 + int(2 * s) - h - int(above * s), int(540 * s), h};
}

TEST(DockGeometry, CharacterBoxSitsBottomRight) {
    struct Case {
        double w, h, s;
        BoxF want;
    };
    const Case cases[] = {
        {540, 640, 1.0, {240, 190, 300, 450}},      // scale 1: 300 × 450
        {840, 900, 1.0, {240, 0, 600, 900}},        // scale 2: the box fills the height
        {1080, 1280, 2.0, {480, 380, 600, 900}},    // a display of scale 2
        {100, 640, 1.0, {99, 638.5, 1, 1.5}},       // narrower than the free room: 1 px wide
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.w);
        const BoxF box = character_box(0, 0, c.w, c.h, c.s);
        EXPECT_DOUBLE_EQ(box.x, c.want.x);
        EXPECT_DOUBLE_EQ(box.y, c.want.y);
        EXPECT_DOUBLE_EQ(box.width, c.want.width);
        EXPECT_DOUBLE_EQ(box.height, c.want.height);
    }
}

TEST(DockGeometry, SnapsOrStaysByDistanceAndSpeed) {
    const shell::Monitor monitors[] = {panel_display()};
    struct Case {
        const char* name;
        WindowRect window;
        double speed;
        bool docked;
    };
    const Case cases[] = {
        {"40 px above a 640 px window snaps (76.8)", above_line(40), 0, true},
        {"76 px above still snaps", above_line(76), 0, true},
        {"100 px above stays", above_line(100), 0, false},
        {"100 px above flung down faster than 900 snaps (192)", above_line(100), 901, true},
        {"190 px above flung down snaps", above_line(190), 1500, true},
        {"200 px above flung down stays", above_line(200), 1500, false},
        {"40 px above flung up stays (30.72... at least 56 × 0.4)", above_line(40), -901, false},
        {"below the line always docks", above_line(-300), -5000, true},
        {"at scale 2.0 (900 px) 108 px above snaps", above_line(108, 1.0, 900), 0, true},
        {"at scale 2.0 (900 px) 109 px above stays", above_line(109, 1.0, 900), 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto target = dock_target(monitors, c.window, 1.0);
        ASSERT_TRUE(target);
        const auto snapped = snap_to_dock(target, c.window, c.speed);
        EXPECT_EQ(snapped.docked, c.docked);
        if (c.docked) {
            // The bottom edge stands 2 logical px below the panel line.
            EXPECT_EQ(snapped.position.y + c.window.height, 1040 + 2);
        } else {
            EXPECT_EQ(snapped.position, (shell::PhysicalPosition{c.window.x, c.window.y}));
        }
    }
    EXPECT_EQ(snap_to_dock(std::nullopt, above_line(0), 0), (SnapResult{{1000, above_line(0).y}, false}));
}

TEST(DockGeometry, DockedBoxIsPushedBackInsideTheWorkArea) {
    const shell::Monitor monitors[] = {panel_display()};
    struct Case {
        const char* name;
        int x;
        int want_x;
    };
    const Case cases[] = {
        {"inside stays", 1000, 1000},
        {"half beyond the right edge comes back", 1800, 1920 - 540},
        {"beyond the left edge comes back", -400, -240},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const WindowRect window{c.x, 300, 540, 640};
        const auto target = dock_target(monitors, window, 1.0);
        ASSERT_TRUE(target);
        EXPECT_EQ(docked_position(*target, window), (shell::PhysicalPosition{c.want_x, 1040 - 640 + 2}));
    }
    // A box wider than the work area goes to its left edge.
    const DockTarget narrow{1.0, 1.0, 100, 300, 1040, 2};
    EXPECT_EQ(docked_position(narrow, {500, 0, 540, 640}).x, 100 - 240);
}

TEST(DockGeometry, DockLineIsTheWorkAreaOrTheDisplaysBottom) {
    struct Case {
        const char* name;
        int work_height;
        int want_bottom;
    };
    const Case cases[] = {
        {"a 40 px panel", 1040, 1040},
        {"a work area 1 px short of the bottom docks on the bottom", 1079, 1080},
        {"a work area 2 px short docks on it", 1078, 1078},
        {"no panel", 1080, 1080},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const shell::Monitor m{"A", {0, 0}, {1920, 1080}, {0, 0}, {1920, c.work_height}, 1.0, true};
        const auto target = dock_target(std::span(&m, 1), {0, 0, 540, 640}, 1.0);
        ASSERT_TRUE(target);
        EXPECT_EQ(target->bottom, c.want_bottom);
    }
    EXPECT_FALSE(dock_target({}, {0, 0, 540, 640}, 1.0));
}

TEST(DockGeometry, NearestDisplayWinsTheFirstOnATie) {
    const shell::Monitor left = panel_display(1.0, 0), right = panel_display(2.0, 1920);
    const shell::Monitor both[] = {left, right};
    // The box's centre over the right display.
    EXPECT_EQ(dock_target(both, {2000, 100, 540, 640}, 1.0)->display_scale, 2.0);
    EXPECT_EQ(dock_target(both, {200, 100, 540, 640}, 1.0)->display_scale, 1.0);
    // Both at the same distance (below the seam): the first listed.
    const shell::Monitor swapped[] = {right, left};
    const WindowRect seam{1920 - 390, 2000, 540, 640};
    EXPECT_EQ(dock_target(swapped, seam, 1.0)->display_scale, 2.0);
    EXPECT_EQ(dock_target(both, seam, 1.0)->display_scale, 1.0);
    EXPECT_DOUBLE_EQ(display_distance(left, 1923, 1083), std::hypot(3, 3));
}

TEST(DockGeometry, WindowSizeForScale) {
    struct Case {
        double c;
        shell::LogicalSize want;
    };
    const Case cases[] = {{0.8, {480, 640}}, {1.0, {540, 640}}, {1.5, {690, 675}}, {2.0, {840, 900}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.c);
        EXPECT_EQ(pet_window_size(c.c), c.want);
    }
    EXPECT_EQ(physical_length(690, 1.5), 1035u);
    EXPECT_EQ(physical_length(-1, 1), 0u);
    EXPECT_EQ(physical_length(1e12, 1), 0xffffffffu);
}

TEST(DockGeometry, RoundingSaturatesAndEasesOut) {
    EXPECT_EQ(saturate_round(2.5), 3);
    EXPECT_EQ(saturate_round(-2.5), -3);
    EXPECT_EQ(saturate_round(std::nan("")), 0);
    EXPECT_EQ(saturate_round(1e12), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(saturate_round(-1e12), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(eased_step({0, 0}, {100, -100}, 0.5), (shell::PhysicalPosition{88, -88}));
    EXPECT_EQ(eased_step({0, 0}, {100, -100}, 1.0), (shell::PhysicalPosition{100, -100}));
    EXPECT_DOUBLE_EQ(settle_duration_ms(40), 130);
    EXPECT_DOUBLE_EQ(settle_duration_ms(1000), 220);
}

}  // namespace
}  // namespace tulv::pet
