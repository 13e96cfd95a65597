#include "desktop/apps_list.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace tulv::desktop {
namespace {

TEST(AuxiliaryName, KeepsUninstallersDocumentsAndHelpOut) {
    struct Case {
        std::string_view name;
        bool auxiliary;
    };
    const Case cases[] = {
        {"Uninstall Foo", true},
        {"Foo Readme", true},
        {"Foo 帮助", true},
        {"Help", true},
        {"Help Center", true},
        {"user-manual", true},
        {"FOO RELEASE NOTES", true},
        {"Helpdesk Tool", false},
        {"Manually Tiled", false},
        {"Photo Editor", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_auxiliary_name(c.name), c.auxiliary);
    }
}

std::vector<std::string> names_of(const std::vector<App>& apps) {
    std::vector<std::string> names;
    for (const auto& app : apps) names.push_back(app.name);
    return names;
}

// `count` CJK characters: three bytes each, one character each.
std::string wide(std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += "日";
    return out;
}

TEST(AppsMerge, OneRecordPerKeyNamedAsFirstSeen) {
    const std::string name120(120, 'a');
    struct Case {
        std::string_view label;
        std::vector<std::string> names;
        std::vector<std::string> kept;
    };
    const Case cases[] = {
        {"spellings of one name", {"Photo Editor", "photo-editor", "PHOTO EDITOR"}, {"Photo Editor"}},
        {"trimmed", {"  Photo Editor\u3000", "photo editor"}, {"Photo Editor"}},
        {"punctuation only", {"!!! --- ...", "Notes"}, {"Notes"}},
        {"120 characters stay", {name120}, {name120}},
        {"121 characters go", {name120 + "b"}, {}},
        {"scalars counted, not bytes", {std::string(39, 'a') + wide(81)}, {std::string(39, 'a') + wide(81)}},
        {"one scalar too many", {std::string(40, 'a') + wide(81)}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<App> seen;
        for (const auto& name : c.names) seen.push_back(new_observation(name, kStartMenu));
        EXPECT_EQ(names_of(merge_observations(seen)), c.kept);
    }
}

TEST(AppsMerge, SourcesInOrderPublisherKeptFiguresTakeTheLarger) {
    App shortcut = new_observation("Foo", kStartMenu);
    App installed = new_observation("FOO", kInstalled);
    installed.publisher = "Acme";
    App later = new_observation("foo", kInstalled);
    later.publisher = "Someone Else";
    App recent = new_observation("Foo", kUserAssist);
    recent.runs = 5;
    recent.lastUsed = 1'700'000'000;
    App older = new_observation("foo", kDesktop);
    older.runs = 2;
    older.lastUsed = 1'600'000'000;
    older.playMinutes = 0;

    const auto apps = merge_observations({shortcut, installed, later, recent, older});
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_EQ(apps[0].name, "Foo");
    EXPECT_EQ(apps[0].sources, (std::vector<std::string_view>{kStartMenu, kInstalled, kUserAssist, kDesktop}));
    EXPECT_EQ(apps[0].publisher, "Acme");
    EXPECT_EQ(apps[0].runs, 5u);
    EXPECT_EQ(apps[0].lastUsed, 1'700'000'000u);
    // A present value beats an absent one, even when it is 0.
    EXPECT_EQ(apps[0].playMinutes, 0u);
}

TEST(AppsOrder, ByLastUseThenMinutesThenRunsThenName) {
    const auto app = [](std::string name, std::optional<std::uint64_t> last, std::optional<std::uint64_t> minutes,
                        std::optional<std::uint32_t> runs) {
        App a = new_observation(std::move(name), kSteam);
        a.lastUsed = last;
        a.playMinutes = minutes;
        a.runs = runs;
        return a;
    };
    std::vector<App> apps = {
        app("nothing b", {}, {}, {}),       app("runs 3", {}, {}, 3),         app("minutes 5", {}, 5, {}),
        app("used 10 runs 1", 10, {}, 1),   app("used 20", 20, {}, {}),       app("used 10 minutes 1", 10, 1, {}),
        app("Nothing A", {}, {}, {}),       app("minutes 5 runs 9", {}, 5, 9), app("used 10 runs 4", 10, {}, 4),
    };
    order_apps(apps);
    EXPECT_EQ(names_of(apps), (std::vector<std::string>{"used 20", "used 10 minutes 1", "used 10 runs 4",
                                                        "used 10 runs 1", "minutes 5 runs 9", "minutes 5", "runs 3",
                                                        "Nothing A", "nothing b"}));
}

TEST(AppsOrder, KeepsTheFirst400) {
    std::vector<App> seen;
    for (int i = 0; i < 401; ++i) {
        App a = new_observation("app " + std::to_string(1000 + i), kStartMenu);
        a.runs = static_cast<std::uint32_t>(i + 1);  // the first one has the fewest runs
        seen.push_back(a);
    }
    const auto apps = merge_observations(seen);
    ASSERT_EQ(apps.size(), kMaxApps);
    EXPECT_EQ(apps.front().name, "app 1400");
    EXPECT_EQ(apps.back().name, "app 1001");
}

TEST(AppsJson, KeysInByteOrderAbsentFieldsLeftOut) {
    App full = new_observation("Portal 2", kSteam);
    full.sources.push_back(kStartMenu);
    full.publisher = "Valve";
    full.runs = 3;
    full.lastUsed = 1'710'000'000;
    full.playMinutes = 90;
    EXPECT_EQ(app_json(full).dump(),
              R"({"lastUsed":1710000000,"name":"Portal 2","playMinutes":90,"publisher":"Valve","runs":3,)"
              R"("sources":["steam","start_menu"]})");
    EXPECT_EQ(app_json(new_observation("Notes", kDesktop)).dump(), R"({"name":"Notes","sources":["desktop"]})");
}

}  // namespace
}  // namespace tulv::desktop
