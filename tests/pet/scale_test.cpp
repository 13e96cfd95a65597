#include "pet/scale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "pet/dock_geometry.h"

namespace tulv::pet {
namespace {

std::string show(const WindowRect& r) {
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" + std::to_string(r.height);
}

std::string show(const shell::PhysicalPosition& p) { return std::to_string(p.x) + "," + std::to_string(p.y); }

// A window as X moves and resizes it without a window manager: a move shows
// at once, a resize only once it lands (`land`), until then the size read
// back is the one before.
class LaggingWindow final : public WindowOps {
public:
    shell::PhysicalPosition shown_position{1348, 402};
    shell::PhysicalSize shown_size{540, 640};
    std::optional<shell::PhysicalSize> pending;

    void land() {
        if (pending) shown_size = *pending;
        pending.reset();
    }

    bool exists(std::string_view) override { return true; }
    Result<bool> visible(std::string_view) override { return true; }
    Result<shell::PhysicalPosition> position(std::string_view) override { return shown_position; }
    Result<shell::PhysicalSize> size(std::string_view) override { return shown_size; }
    Result<double> scale(std::string_view) override { return 1.0; }
    Result<> move(std::string_view, shell::PhysicalPosition to) override {
        shown_position = to;
        return {};
    }
    Result<> resize(std::string_view, shell::LogicalSize to) override {
        pending = shell::PhysicalSize{int(std::lround(to.width)), int(std::lround(to.height))};
        return {};
    }
    std::vector<shell::Monitor> monitors() override { return {}; }
    Result<> set_catching(std::string_view, bool, std::vector<shell::Rect>) override { return {}; }
    void emit_to(std::string_view, std::string_view, std::string) override {}
};

TEST(PetScale, KeepsTheCornerOfTheFrameAskedUntilItLands) {
    const WindowFrame read{{1000, 400}, {540, 640}, 1.0};
    struct Case {
        const char* name;
        std::optional<AskedFrame> asked;
        shell::PhysicalPosition want;
    };
    const Case cases[] = {
        {"nothing asked: the frame read", std::nullopt, {1540, 1040}},
        {"moved, not resized yet: the frame asked", AskedFrame{{985, 400}, {555, 640}}, {1540, 1040}},
        {"asked and not landed: its corner, not the one read", AskedFrame{{700, 100}, {600, 700}}, {1300, 800}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(show(kept_corner(read, c.asked)), show(c.want));
    }
    EXPECT_TRUE(frame_landed(read, {{1000, 400}, {540, 640}}));
    EXPECT_FALSE(frame_landed(read, {{985, 400}, {540, 640}}));
    EXPECT_FALSE(frame_landed(read, {{1000, 400}, {555, 640}}));
    const AskedFrame placed = frame_at_corner({1540, 1040}, {585, 690});
    EXPECT_EQ(show(placed.position), "955,350");
}

// Three notches up and three down, ten times over, each other resize
// landing only after the next is asked (a resize asked before the last one
// landed replaces it): she ends where she began.
TEST(PetScale, RoundsOfUpAndDownLeaveHerWhereSheWas) {
    LaggingWindow window;
    const auto start_position = window.shown_position;
    const auto start_size = window.shown_size;
    std::optional<AskedFrame> asked;
    // What the window reports once a resize lands.
    const auto report = [&] {
        window.land();
        if (asked && frame_landed({window.shown_position, window.shown_size, 1.0}, *asked)) asked.reset();
    };
    const double steps[] = {1.05, 1.10, 1.15, 1.10, 1.05, 1.00};
    for (int round = 0; round < 10; ++round)
        for (int i = 0; i < 6; ++i) {
            ASSERT_TRUE(apply_pet_scale(window, steps[i], asked));
            if (i % 2 == 1) report();
        }
    report();
    EXPECT_EQ(show(window.shown_position), show(start_position));
    EXPECT_EQ(window.shown_size, start_size);
    EXPECT_FALSE(asked.has_value());
}

TEST(PetPlace, AWindowOffTheWorkAreaComesBackInside) {
    const shell::Monitor left{"A", {0, 0}, {1920, 1080}, {0, 0}, {1920, 1040}, 1.0, true};
    const shell::Monitor right{"B", {1920, 0}, {1280, 1024}, {1920, 0}, {1280, 1024}, 1.0, false};
    const shell::Monitor both[] = {left, right};
    const std::span<const shell::Monitor> one = std::span(both).first(1);
    struct Case {
        const char* name;
        std::span<const shell::Monitor> monitors;
        WindowRect window;
        std::string want;
    };
    const Case cases[] = {
        {"inside stays", one, {1348, 400, 540, 640}, "1348,400 540x640"},
        {"its right edge at 1978 on one display", one, {1438, 400, 540, 640}, "1380,400 540x640"},
        {"below the panel", one, {100, 500, 540, 640}, "100,400 540x640"},
        {"off the left and the top", one, {-300, -50, 540, 640}, "0,0 540x640"},
        {"far off to the right: the display nearest", both, {5000, 300, 540, 640}, "2660,300 540x640"},
        {"wholly inside the second display", both, {2000, 300, 540, 640}, "2000,300 540x640"},
        {"larger than the work area: its top-left corner", one, {-10, -10, 2000, 1100}, "0,0 2000x1100"},
        {"no monitors: unchanged", {}, {5000, 300, 540, 640}, "5000,300 540x640"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(show(inside_work_area(c.monitors, c.window)), c.want);
    }
}

}  // namespace
}  // namespace tulv::pet
