#include "pet/hit_test.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/state.h"
#include "support/app_fixture.h"

namespace tulv::pet {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

HitShape shape(std::uint32_t width, std::uint32_t height, std::vector<HitRect> rects) {
    return {width, height, std::move(rects)};
}

std::string show(const Result<>& r) { return r ? "ok" : r.error(); }

TEST(PetHitShape, LimitsOfAStoredShape) {
    struct Case {
        const char* name;
        HitShape shape;
        std::string want;
    };
    const Case cases[] = {
        {"no rectangles", shape(10, 10, {}), "ok"},
        {"right equal to width", shape(10, 10, {{0, 0, 10, 10}}), "ok"},
        {"right = width + 1", shape(10, 10, {{0, 0, 11, 10}}), std::string(kShapeOutside)},
        {"bottom beyond", shape(10, 10, {{0, 0, 5, 11}}), std::string(kShapeOutside)},
        {"empty: left = right", shape(10, 10, {{3, 0, 3, 5}}), std::string(kShapeOutside)},
        {"empty: top = bottom", shape(10, 10, {{0, 4, 3, 4}}), std::string(kShapeOutside)},
        {"zero width", shape(0, 10, {}), std::string(kShapeInvalid)},
        {"zero height", shape(10, 0, {}), std::string(kShapeInvalid)},
        {"400 rectangles at height 100", shape(10, 100, std::vector<HitRect>(400, {0, 0, 1, 1})), "ok"},
        {"401 rectangles at height 100", shape(10, 100, std::vector<HitRect>(401, {0, 0, 1, 1})),
         std::string(kShapeInvalid)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(show(check_hit_shape(c.shape)), c.want);
    }
}

TEST(PetHitShape, ReadsRectangleArguments) {
    struct Case {
        const char* text;
        bool ok;
    };
    const Case cases[] = {
        {"[]", true},
        {"[[0,0,1,1],[4294967295,0,1,2]]", true},
        {"[[0,0,1]]", false},
        {"[[0,0,1,1,1]]", false},
        {"[[0,0,1,-1]]", false},
        {"[[0,0,1,1.5]]", false},
        {"[[0,0,1,4294967296]]", false},
        {"[{\"left\":0}]", false},
        {"{}", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(read_window_rects(json::parse(c.text)).has_value(), c.ok);
    }
    EXPECT_EQ(read_window_rects(json::parse("[[1,2,3,4]]"))->at(0), (HitRect{1, 2, 3, 4}));
}

TEST(PetHitDecision, CatchesOnTheShapeOnly) {
    const WindowGeometry g{100, 200, 400, 300, 2.0, {}};
    // The shape's space is half the window's physical size.
    const HitShape drawn = shape(200, 150, {{50, 50, 100, 100}});
    const HitShape nothing = shape(200, 150, {});
    struct Case {
        const char* name;
        const HitShape* shape;
        double cx, cy;
        bool left;
        HitDecision want;
    };
    const Case cases[] = {
        {"no shape catches inside", nullptr, 300, 300, false, {HitAnswer::catch_pointer, 0}},
        {"on a rectangle", &drawn, 250, 350, false, {HitAnswer::catch_pointer, 0}},
        {"beside it", &drawn, 120, 220, false, {HitAnswer::ignore, 0}},
        {"beside it with the button held", &drawn, 120, 220, true, {HitAnswer::keep, 0}},
        {"an empty shape lets through", &nothing, 300, 300, false, {HitAnswer::ignore, 0}},
        {"x + width is inside the window, outside the shape", nullptr, 500, 300, false,
         {HitAnswer::catch_pointer, 0}},
        {"x + width with the last column", &drawn, 500, 300, false, {HitAnswer::ignore, 0}},
        {"outside: 40 physical px at scale 2 is 20", &drawn, 540, 300, false, {HitAnswer::ignore, 20}},
        {"outside with the button held keeps", nullptr, 540, 300, true, {HitAnswer::keep, 20}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decide_hit(g, c.shape, c.cx, c.cy, c.left), c.want);
    }
    // A scale below 1 counts as 1.
    EXPECT_DOUBLE_EQ(window_distance({0, 0, 100, 100, 0.5, {}}, 150, 50), 50);
    EXPECT_DOUBLE_EQ(window_distance({0, 0, 100, 100, 1.0, {}}, 130, 160), 60);
}

TEST(PetHitDecision, ShapeBecomesTheInputRegion) {
    EXPECT_EQ(shape_region(shape(100, 100, {{10, 20, 30, 41}}), 200, 50),
              (std::vector<shell::Rect>{{20, 10, 40, 11}}));
    // Nothing drawn takes the pointer nowhere (an empty list is the whole window).
    EXPECT_EQ(shape_region(shape(100, 100, {}), 200, 50), (std::vector<shell::Rect>{{}}));
}

// The pointer the loop reads, as a test sets it.
struct FakePointer final : os::Pointer {
    Result<os::PointerReading> read() override {
        if (fails) return fail("no pointer");
        return reading;
    }
    os::PointerReading reading{};
    bool fails = false;
};

// The pet window 540 × 640 at (1000, 400) on the fake shell, shown.
struct HitFixture {
    HitFixture() {
        auto& pet = f.shell.windows["pet"];
        pet.visible = true;
        pet.position = {1000, 400};
        pet.size = {540, 640};
        (void)core::change_state(f.app->core(), [](core::AppSnapshot& s) { s.overlayVisible = true; });
        f.shell.emitted.clear();
    }
    void poll_at(int x, int y, bool left = false) {
        pointer.reading = {x, y, left};
        auto found = loop.look_up();
        ASSERT_TRUE(found);
        now += loop.period();
        loop.poll(now, *found);
    }
    std::string sent() {
        std::string out;
        for (const auto& e : f.shell.emitted) out += e.event + "=" + e.payload + " ";
        f.shell.emitted.clear();
        return out;
    }
    testing::AppFixture f;
    std::unique_ptr<WindowOps> ops = direct_window_ops(f.shell);
    FakePointer pointer;
    Clock::time_point now = Clock::time_point{} + 100s;
    HitLoop loop{*f.app->contexts().pet, *ops, pointer, now};
};

TEST(PetHitLoop, SwitchesOnlyWhenTheAnswerChanges) {
    HitFixture h;
    ASSERT_TRUE(store_hit_shape(*h.f.app->contexts().pet, "pet", shape(540, 640, {{240, 190, 540, 640}})));
    h.poll_at(1100, 500);  // beside her, within 64 px: active, ignore
    EXPECT_EQ(h.sent(), "pet-hit-active=true pet-pointer=false ");
    EXPECT_TRUE(h.f.shell.windows["pet"].ignore_cursor);
    h.poll_at(1101, 500);
    EXPECT_EQ(h.sent(), "");
    h.poll_at(1400, 800);  // on her
    EXPECT_EQ(h.sent(), "pet-pointer=true ");
    EXPECT_FALSE(h.f.shell.windows["pet"].ignore_cursor);
    EXPECT_EQ(h.f.shell.windows["pet"].input_shape, (std::vector<shell::Rect>{{240, 190, 300, 450}}));
    h.poll_at(1100, 500, true);  // the held button keeps her catching
    EXPECT_EQ(h.sent(), "");
    h.poll_at(1700, 500, true);  // 160 px outside, still held
    EXPECT_EQ(h.sent(), "pet-hit-active=false ");
    h.poll_at(1700, 500);  // released
    EXPECT_EQ(h.sent(), "pet-pointer=false ");
}

TEST(PetHitLoop, ClickThroughIgnoresEverywhereAndHidingResets) {
    HitFixture h;
    h.poll_at(1400, 800);
    EXPECT_EQ(h.sent(), "pet-hit-active=true pet-pointer=true ");
    (void)core::change_state(h.f.app->core(), [](core::AppSnapshot& s) { s.clickThrough = true; });
    h.sent();
    h.poll_at(1400, 800);
    EXPECT_EQ(h.sent(), "pet-hit-active=false pet-pointer=false ");
    EXPECT_TRUE(h.f.shell.windows["pet"].ignore_cursor);

    (void)core::change_state(h.f.app->core(), [](core::AppSnapshot& s) { s.overlayVisible = false; });
    h.sent();
    EXPECT_FALSE(h.loop.look_up());
    (void)core::change_state(h.f.app->core(), [](core::AppSnapshot& s) { s.overlayVisible = true; });
    h.sent();
    // Shown again: both are sent afresh, though the answers are the last ones.
    h.poll_at(1400, 800);
    EXPECT_EQ(h.sent(), "pet-hit-active=false pet-pointer=false ");
}

TEST(PetHitLoop, PollsFastOnlyWhileMovingNear) {
    HitFixture h;
    struct Step {
        const char* name;
        int x, y;
        Clock::duration later;
        std::chrono::milliseconds want;
    };
    const Step steps[] = {
        {"moving near", 1100, 500, 0s, 16ms},
        {"still near, just after", 1100, 500, 0s, 64ms},
        {"still near, 0.5 s on", 1100, 500, 500ms, 180ms},
        {"moving far", 100, 100, 0s, 64ms},
        {"still far", 100, 100, 0s, 180ms},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        h.now += s.later;
        h.poll_at(s.x, s.y);
        EXPECT_EQ(h.loop.period(), s.want);
    }
    h.pointer.fails = true;
    h.poll_at(100, 100);
    EXPECT_EQ(h.loop.period(), 64ms);
}

TEST(PetHitLoop, FullPassesRunOnChangeOrEveryTwoSeconds) {
    HitFixture h;
    h.poll_at(100, 100);
    const auto passes = h.loop.full_passes();
    h.poll_at(100, 100);
    h.poll_at(100, 100);
    EXPECT_EQ(h.loop.full_passes(), passes);
    h.now += 2s;
    h.poll_at(100, 100);
    EXPECT_EQ(h.loop.full_passes(), passes + 1);
    ASSERT_TRUE(store_hit_shape(*h.f.app->contexts().pet, "pet", shape(10, 10, {})));
    h.poll_at(100, 100);
    EXPECT_EQ(h.loop.full_passes(), passes + 2);
}

}  // namespace
}  // namespace tulv::pet
