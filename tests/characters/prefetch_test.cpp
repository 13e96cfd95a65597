#include "characters/prefetch.h"

#include <gtest/gtest.h>

#include "characters/ambient.h"
#include "characters/cache_key.h"
#include "characters/playback_follow_up.h"
#include "characters/sealed_cache.h"

namespace tulv::characters::prefetch {
namespace {

manifest::Media prefetch_medium(std::string_view id) { return {std::string(id), "https://cdn.example/" + std::string(id)}; }

manifest::IdleMedia prefetch_idle(std::string_view id) { return {std::nullopt, "sit", prefetch_medium(id)}; }

// Every place a medium can appear, with ids shared between places so that
// only the first occurrence may stay.
manifest::Manifest prefetch_manifest() {
    manifest::Manifest m;
    m.characterId = "0190a5b2c3d47abca123456789abcdef";
    m.revision = 7;
    m.framings = {
        {"near", {"hub-near", "https://cdn.example/hub-near"}, {prefetch_idle("idle-1"), prefetch_idle("idle-2")}},
        {"far", {"hub-far", "https://cdn.example/hub-far"}, {prefetch_idle("idle-3")}},
    };
    m.actions = {{"wave", "挥手", prefetch_medium("act-wave")}, {"bow", "鞠躬", prefetch_medium("act-bow")}};
    m.reactions = {{"listening", {{"r1", prefetch_medium("re-listen")}}},
                   {"double_click", {{"r2", prefetch_medium("re-dc")}, {"r3", prefetch_medium("act-wave")}}},
                   {"music_started", {{"r4", prefetch_medium("idle-2")}}}};
    return m;
}

std::string ids_of(const std::vector<Item>& list) {
    std::string out;
    for (const auto& item : list) out += (out.empty() ? "" : " ") + item.id;
    return out;
}

TEST(PrefetchList, KeepsTheOrderDropsRepeatsAndMissingMedia) {
    struct Case {
        std::string_view what;
        std::optional<std::string> idle;
        std::set<std::string> missing;
        std::string want;
    };
    const Case cases[] = {
        {"no idle choice", std::nullopt, {},
         "re-dc act-wave act-bow re-listen idle-2 idle-1 idle-3 hub-near hub-far"},
        {"the chosen idle first", "idle-3", {},
         "idle-3 re-dc act-wave act-bow re-listen idle-2 idle-1 hub-near hub-far"},
        {"an idle choice the manifest lacks", "idle-9", {},
         "re-dc act-wave act-bow re-listen idle-2 idle-1 idle-3 hub-near hub-far"},
        {"missing media left out everywhere", "idle-2", {"idle-2", "act-wave", "hub-far"},
         "re-dc act-bow re-listen idle-1 idle-3 hub-near"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        core::AppSnapshot state;
        state.idle_id = c.idle;
        EXPECT_EQ(ids_of(prefetch_list(state, prefetch_manifest(), c.missing)), c.want);
    }
    core::AppSnapshot state;
    const auto list = prefetch_list(state, prefetch_manifest(), {});
    EXPECT_EQ(list[0], (Item{"re-dc", "https://cdn.example/re-dc"}));
    // The key names the ids in byte order; the list keeps its own.
    EXPECT_EQ(prefetch_key("c", 7, {list[0], list[1]}), "c:7:act-wave,re-dc");
    EXPECT_EQ(prefetch_key("c", 7, {list[1], list[0]}), "c:7:act-wave,re-dc");
    EXPECT_EQ(prefetch_key("c", 7, {}), "c:7:");
}

TEST(PickRandomIdle, DrawsAmongTheOtherIdles) {
    const auto m = prefetch_manifest();
    struct Case { std::optional<std::string> except; std::size_t draw; std::string want; };
    const Case cases[] = {
        {std::nullopt, 0, "idle-1"},
        {std::nullopt, 2, "idle-3"},
        {"idle-1", 0, "idle-2"},
        {"idle-2", 1, "idle-3"},
        {"idle-9", 2, "idle-3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.except.value_or("none"));
        std::size_t bound = 0;
        const auto* idle = ambient::pick_random_idle(m.framings, c.except, [&](std::size_t n) {
            bound = n;
            return c.draw;
        });
        ASSERT_NE(idle, nullptr);
        EXPECT_EQ(idle->video.id, c.want);
        EXPECT_EQ(bound, c.except == "idle-9" || !c.except ? 3u : 2u);
    }
    // The only idle is the current one: nothing to rotate to.
    std::vector<manifest::FramingMedia> single = {{"near", {"h", "https://cdn.example/h"}, {prefetch_idle("idle-1")}}};
    EXPECT_EQ(ambient::pick_random_idle(single, "idle-1", [](std::size_t) { return 0; }), nullptr);
}

TEST(AmbientKey, NamesTheClipAndTheReplyShownWithIt) {
    const core::PlaybackAsset clip{.id = "v1", .kind = "idle", .url = "stream://v1", .repeat = true};
    EXPECT_EQ(ambient_key(clip, std::nullopt), "idle/v1/None");
    EXPECT_EQ(ambient_key(clip, core::PlaybackReply{"req", "job/\"1\""}), R"(idle/v1/Some("job/\"1\""))");
}

}  // namespace
}  // namespace tulv::characters::prefetch
