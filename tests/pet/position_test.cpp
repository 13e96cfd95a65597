#include "pet/position.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tulv::pet {
namespace {

Display display(std::optional<std::string> name, int x, double scale = 1.0, std::uint32_t width = 1920) {
    return {std::move(name), x, 0, width, 1080, scale};
}

std::string names(const std::vector<Display>& list) {
    std::string out;
    for (const auto& d : list) out += (d.name ? *d.name : "-") + " ";
    return out;
}

TEST(PetPosition, DisplaysSortByPlaceSizeScaleThenName) {
    const auto sorted = sort_displays({display("c", 1920), display("b", 0, 2.0), display("z", 0, 1.0, 1280),
                                       display("a", 0), display(std::nullopt, 0), display("-1", -1920)});
    EXPECT_EQ(names(sorted), "-1 z - a b c ");
    // Enumeration order does not matter.
    EXPECT_TRUE(same_displays(sort_displays({display("a", 0), display("b", 1920)}),
                              sort_displays({display("b", 1920), display("a", 0)})));
}

TEST(PetPosition, SameDisplaysComparesEveryField) {
    const std::vector<Display> one = {display("A", 0)};
    struct Case {
        const char* name;
        std::vector<Display> other;
        bool same;
    };
    const Case cases[] = {
        {"equal", {display("A", 0)}, true},
        {"other name", {display("B", 0)}, false},
        {"no name against a name", {display(std::nullopt, 0)}, false},
        {"other scale", {display("A", 0, 1.5)}, false},
        {"another display", {display("A", 0), display("B", 1920)}, false},
        {"none", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(same_displays(one, c.other), c.same);
    }
    const std::vector<Display> nan = {display("A", 0, std::nan(""))};
    EXPECT_FALSE(same_displays(nan, nan));
    const std::vector<Display> unnamed = {display(std::nullopt, 0)};
    EXPECT_TRUE(same_displays(unnamed, unnamed));
}

TEST(PetPosition, MonitorsWithoutAModelHaveNoName) {
    const shell::Monitor monitors[] = {{"", {1920, 0}, {1920, 1080}, {}, {}, 1.0, false},
                                       {"DP-1", {0, 0}, {1920, 1080}, {}, {}, 1.0, true}};
    const auto list = display_list(monitors);
    EXPECT_EQ(names(list), "DP-1 - ");
}

TEST(PetPosition, WritesItsFixedForm) {
    const SavedPosition p{1888, 1042, {display(std::nullopt, 0), display("DP-2", 1920, 1.5)}, true};
    EXPECT_EQ(write_position(p),
              "{\n  \"right\": 1888,\n  \"bottom\": 1042,\n  \"displays\": [\n    {\n      \"name\": null,\n"
              "      \"x\": 0,\n      \"y\": 0,\n      \"width\": 1920,\n      \"height\": 1080,\n"
              "      \"scale_factor\": 1.0\n    },\n    {\n      \"name\": \"DP-2\",\n      \"x\": 1920,\n"
              "      \"y\": 0,\n      \"width\": 1920,\n      \"height\": 1080,\n      \"scale_factor\": 1.5\n"
              "    }\n  ],\n  \"docked\": true\n}");
    const auto back = read_position(write_position(p));
    ASSERT_TRUE(back);
    EXPECT_EQ(write_position(*back), write_position(p));
}

TEST(PetPosition, ReadsLenientlyOnlyInUnknownKeys) {
    const std::string display_text = R"({"x":0,"y":0,"width":1920,"height":1080,"scale_factor":1)";
    struct Case {
        const char* name;
        std::string text;
        std::string want;  // "docked name" or the error
    };
    const Case cases[] = {
        {"full", R"({"right":1,"bottom":2,"displays":[)" + display_text + R"(,"name":"A"}],"docked":true})", "1 A"},
        {"no docked", R"({"right":1,"bottom":2,"displays":[)" + display_text + "}]}", "0 -"},
        {"null name", R"({"right":1,"bottom":2,"displays":[)" + display_text + R"(,"name":null}]})", "0 -"},
        {"extra keys", R"({"right":1,"bottom":2,"x":[],"displays":[)" + display_text + R"(,"more":{}}]})", "0 -"},
        {"right twice", R"({"right":1,"right":1,"bottom":2,"displays":[]})", std::string(kPositionMalformed)},
        {"no bottom", R"({"right":1,"displays":[]})", std::string(kPositionMalformed)},
        {"right too large", R"({"right":2147483648,"bottom":2,"displays":[]})", std::string(kPositionMalformed)},
        {"negative width", R"({"right":1,"bottom":2,"displays":[{"x":0,"y":0,"width":-1,"height":1,"scale_factor":1}]})",
         std::string(kPositionMalformed)},
        {"float x", R"({"right":1,"bottom":2,"displays":[{"x":0.5,"y":0,"width":1,"height":1,"scale_factor":1}]})",
         std::string(kPositionMalformed)},
        {"no scale", R"({"right":1,"bottom":2,"displays":[{"x":0,"y":0,"width":1,"height":1}]})",
         std::string(kPositionMalformed)},
        {"docked as text", R"({"right":1,"bottom":2,"displays":[],"docked":"yes"})", std::string(kPositionMalformed)},
        {"name as number", R"({"right":1,"bottom":2,"displays":[)" + display_text + R"(,"name":3}]})",
         std::string(kPositionMalformed)},
        {"not JSON", "{", std::string(kPositionMalformed)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = read_position(c.text);
        if (!read) {
            EXPECT_EQ(read.error(), c.want);
            continue;
        }
        const auto& name = read->displays.at(0).name;
        EXPECT_EQ(std::to_string(read->docked) + " " + (name ? *name : "-"), c.want);
    }
}

}  // namespace
}  // namespace tulv::pet
