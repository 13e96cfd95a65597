// The screenshot tool's arithmetic: the page address, the selection check,
// the pin's display and window, and the zoom around the pointer.
#include "capture/capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>


namespace tulv::capture {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

Screenshot display(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h, std::uint32_t pw = 0,
                   std::uint32_t ph = 0) {
    return {nullptr, x, y, w, h, x, y, pw ? pw : w, ph ? ph : h};
}

std::string show(const Result<Selection>& r) {
    if (!r) return "error " + r.error();
    return "ok";
}

TEST(CapturePage, CarriesTheLayoutAndTheShortestSelectionNumbers) {
    const std::vector<Screenshot> screens = {display(0, 0, 1920, 1080), display(1920, 0, 2560, 1440)};
    const auto text = screens_text(copy_screen_layout(screens));
    EXPECT_EQ(text, "0,0,1920,1080,1920,1080_1920,0,2560,1440,2560,1440");
    EXPECT_EQ(capture_page(7, 1, text, std::nullopt),
              "index.html?view=capture&session=7&screen=1&screens=0,0,1920,1080,1920,1080_1920,0,2560,1440,2560,1440");
    EXPECT_EQ(capture_page(3, 0, "0,0,1,1,1,1", Selection{-1920, 12.5, 100, 0.1}),
              "index.html?view=capture&session=3&screen=0&screens=0,0,1,1,1,1&selection=-1920,12.5,100,0.1");
    struct Case {
        double value;
        std::string want;
    };
    const Case numbers[] = {{100, "100"}, {12.5, "12.5"}, {-1920, "-1920"}, {0, "0"}, {1e21, "1000000000000000000000"},
                            {0.1 + 0.2, "0.30000000000000004"}};
    for (const auto& c : numbers) {
        SCOPED_TRACE(c.want);
        const auto text_of = shortest_number(c.value);
        EXPECT_EQ(text_of, c.want);
        EXPECT_EQ(std::strtod(text_of.c_str(), nullptr), c.value);
    }
}

TEST(CapturePage, FocusIsTheFirstDisplayUnderTheCursor) {
    const auto layout = copy_screen_layout({display(0, 0, 1920, 1080), display(1920, 0, 1280, 1024)});
    struct Case {
        std::optional<std::pair<int, int>> cursor;
        std::size_t want;
    };
    const Case cases[] = {{std::pair{5, 5}, 0}, {std::pair{1920, 0}, 1}, {std::pair{1919, 1079}, 0},
                          {std::pair{2000, 1050}, 0}, {std::nullopt, 0}, {std::pair{-1, 0}, 0}};
    for (const auto& c : cases) EXPECT_EQ(display_under(layout, c.cursor), c.want);
}

TEST(CaptureSelection, MustLieInsideTheDisplaysWithHalfAPixelToSpare) {
    const std::vector<Screenshot> one = {display(0, 0, 1920, 1080)};
    const std::vector<Screenshot> side_by_side = {display(0, 0, 1920, 1080), display(1920, 0, 1280, 1024)};
    const std::vector<Screenshot> tall_right = {display(0, 0, 1920, 1080), display(1920, 0, 2560, 1440)};
    const std::string refused = "error 选区超出了截图。";
    struct Case {
        const std::vector<Screenshot>* screens;
        Selection s;
        std::string want;
    };
    const Case cases[] = {
        {&one, {-0.5, -0.5, 1921, 1081}, "ok"},
        {&one, {-0.6, 0, 100, 100}, refused},
        {&one, {0, 0, 1920.6, 10}, refused},
        {&one, {0, 0, 0, 10}, refused},
        {&one, {0, 0, 10, -1}, refused},
        {&one, {kNaN, 0, 10, 10}, refused},
        {&one, {0, 0, kInf, 10}, refused},
        {&side_by_side, {-0.5, 0, 3200.5, 1080.5}, "ok"},
        {&side_by_side, {0, 0, 3201, 10}, refused},
        // Below the right display but inside the bounding box.
        {&side_by_side, {2000, 1030, 100, 40}, "ok"},
        {&tall_right, {1000, 100, 2000, 1300}, "ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.s.x << "," << c.s.y << "," << c.s.width << "," << c.s.height);
        EXPECT_EQ(show(check_selection(*c.screens, c.s)), c.want);
    }
    EXPECT_EQ(show(check_selection({}, {0, 0, 1, 1})), "error 没有截图。");
}

TEST(PinGeometry, PlacesTheWindowOverTheSelectionOnItsDisplay) {
    struct Case {
        std::string name;
        std::vector<Screenshot> screens;
        Selection s;
        std::size_t display;
        PinRect want;
    };
    const Case cases[] = {
        {"on the right display", {display(0, 0, 1920, 1080), display(1920, 0, 1920, 1080)},
         {2000, 100, 300, 200}, 1, {2000, 100, 300, 200}},
        {"twice the pixels", {display(0, 0, 1920, 1080), display(1920, 0, 1920, 1080, 3840, 2160)},
         {2000, 100, 300, 200}, 1, {2080, 200, 600, 400}},
        {"corner in a gap: the larger overlap", {display(0, 0, 1000, 1000), display(1200, 0, 1000, 1000)},
         {1050, 10, 400, 100}, 1, {1050, 10, 400, 100}},
        {"off every display, equal overlaps: the later", {display(0, 0, 1000, 1000), display(1200, 0, 1000, 1000)},
         {-500, -500, 10, 10}, 1, {-500, -500, 10, 10}},
        {"a sliver still one pixel", {display(0, 0, 1920, 1080)}, {10, 10, 0.2, 0.4}, 0, {10, 10, 1, 1}},
        {"one display outside it", {display(0, 0, 1920, 1080)}, {-50, -50, 10, 10}, 0, {-50, -50, 10, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto index = pin_display(c.screens, c.s);
        ASSERT_TRUE(index) << index.error();
        EXPECT_EQ(*index, c.display);
        EXPECT_EQ(pin_rect(c.screens[*index], c.s), c.want);
    }
    EXPECT_EQ(pin_display({}, {0, 0, 1, 1}).error(), "没有截图。");
}

TEST(PinGeometry, ZoomKeepsThePointUnderThePointer) {
    const std::string bad = "贴图大小无效。";
    struct Case {
        ZoomRequest zoom;
        std::string check;  // "" when accepted
    };
    const Case checks[] = {
        {{16, 16, 0, 0}, ""},        {{16'384, 16'384, 0, 0}, ""}, {{15, 100, 0, 0}, bad},
        {{100, 15, 0, 0}, bad},      {{1, 1, 0, 0}, bad},          {{0, 100, 0, 0}, bad},
        {{16'385, 100, 0, 0}, bad},  {{100, 16'385, 0, 0}, bad},   {{100, 100, kInf, 0}, bad},
        {{100, 100, 0, -kInf}, bad}, {{100, 100, kNaN, 0}, bad},   {{100, 100, 0, kNaN}, bad},
        {{16, 16'384, -1e9, 1e9}, ""},
    };
    for (const auto& c : checks) {
        const auto checked = check_zoom(c.zoom);
        EXPECT_EQ(checked ? "" : checked.error(), c.check) << c.zoom.width << "x" << c.zoom.height;
    }
    EXPECT_EQ(zoomed_rect(1000, 500, 400, 200, {800, 400, 100, 50}), (PinRect{900, 450, 800, 400}));
    EXPECT_EQ(zoomed_rect(100, 100, 400, 300, {800, 600, 200, 150}), (PinRect{-100, -50, 800, 600}));
    EXPECT_EQ(zoomed_rect(100, 100, 0, 300, {800, 600, 200, 150}), std::nullopt);
    EXPECT_EQ(zoomed_rect(std::numeric_limits<std::int32_t>::max(), 0, 16, 16, {16'384, 16, -1e12, 0}).value().x,
              std::numeric_limits<std::int32_t>::max());
}

}  // namespace
}  // namespace tulv::capture
