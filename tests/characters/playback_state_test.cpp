#include "characters/playback_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "support/test_helpers.h"

namespace tulv::characters::playback {
namespace {

using testing::error_text;
using testing::show;

constexpr std::string_view kRain = "0190a5b2c3d47abca123456789abcdef";
constexpr std::string_view kAsh = "0190a5b2c3d47abcb123456789abcdef";

manifest::Media playback_medium(std::string_view id) {
    return {std::string(id), "https://cdn.example/" + std::string(id)};
}

manifest::IdleMedia playback_idle(std::string_view id) { return {std::nullopt, "sit", playback_medium(id)}; }

// Rain's media: a first framing without idles (so "the first idle" must skip
// it), two framings with idles, one action, reactions for two triggers.
CharacterMedia rain_media() {
    CharacterMedia media;
    media.manifest.characterId = std::string(kRain);
    media.manifest.revision = 4;
    media.manifest.framings = {
        {"bare", {"h0", "https://cdn.example/h0"}, {}},
        {"near", {"h1", "https://cdn.example/h1"}, {playback_idle("v1"), playback_idle("v2")}},
        {"far", {"h2", "https://cdn.example/h2"}, {playback_idle("v3")}},
    };
    media.manifest.actions = {{"wave", "挥手", playback_medium("a-wave")}};
    media.manifest.reactions = {{"double_click", {{"r-dc", playback_medium("m-dc")}}},
                                {"listening", {{"r-li", playback_medium("m-li")}}}};
    media.reaction_cooldown = {{"double_click", 5.0}};
    media.reaction_effects = {{"double_click", true}};
    media.reply_linger = {3, 80};
    return media;
}

std::string show_asset(const std::optional<core::PlaybackAsset>& asset) {
    if (!asset) return "none";
    return asset->kind + " " + asset->id + " " + asset->url + (asset->repeat ? " repeat" : " once");
}

TEST(ManifestRequestPath, RefusesANonServiceIdAndEncodesTheLocale) {
    struct Case { std::string_view id; std::optional<std::string_view> locale; std::string want; };
    const std::string assets = "ok: /api/characters/" + std::string(kRain) + "/assets";
    const Case cases[] = {
        {kRain, std::nullopt, assets},
        {kRain, "zh-CN", assets + "?locale=zh-CN"},
        {kRain, "en/../x?y=1", assets + "?locale=en%2F..%2Fx%3Fy%3D1"},
        {"0190A5B2C3D47ABCA123456789ABCDEF", std::nullopt, "error: 人物 ID 无效。"},  // upper case
        {"0190a5b2c3d44abca123456789abcdef", std::nullopt, "error: 人物 ID 无效。"},  // version 4
        {"../../api/config", std::nullopt, "error: 人物 ID 无效。"},
        {"", std::nullopt, "error: 人物 ID 无效。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(show(manifest_request_path(c.id, c.locale)), c.want);
    }
}

TEST(MediaOfAnswers, BuildsTheMediaOrGivesTheFirstFailedCheck) {
    const std::string manifest = manifest::write_manifest(rain_media().manifest);
    const std::string config =
        R"({"replyLinger":{"seconds":3,"msPerCharacter":80},"reactionCooldown":{"double_click":5},)"
        R"("reactionEffects":{"double_click":true}})";
    struct Case { std::string_view what; std::string manifest; std::string config; std::string_view id; std::string want; };
    const Case cases[] = {
        {"both good", manifest, config, kRain, "ok"},
        {"both malformed: the manifest is checked first", "{", "{", kRain, "服务的人物素材清单格式不对。"},
        {"config malformed", manifest, R"({"replyLinger":1})", kRain, "服务的玩家配置格式不对。"},
        {"another character", manifest, config, kAsh, "服务的人物素材清单与所选人物不符。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto media = media_of_answers(c.manifest, c.config, c.id, "zh-CN");
        EXPECT_EQ(media ? "ok" : media.error(), c.want);
    }
    const auto media = media_of_answers(manifest, config, kRain, "zh-CN");
    ASSERT_TRUE(media);
    const auto want = rain_media();
    EXPECT_EQ(media->manifest, want.manifest);
    EXPECT_EQ(media->locale, "zh-CN");
    EXPECT_EQ(media->reaction_cooldown, want.reaction_cooldown);
    EXPECT_EQ(media->reaction_effects, want.reaction_effects);
    EXPECT_EQ(media->reply_linger.msPerCharacter, 80u);
}

TEST(ShownFile, PathOnlyForServiceIds) {
    const std::filesystem::path data = "/data";
    EXPECT_EQ(shown_path(data, kRain), data / "work/cache/characters" / std::string(kRain) / "shown.json");
    EXPECT_EQ(shown_path(data, "../escape"), std::nullopt);
    EXPECT_EQ(shown_path(data, "0190A5B2C3D47ABCA123456789ABCDEF"), std::nullopt);
}

TEST(ShownFile, WritesTheKeysInOrderAndRefusesWhatJsonCannotHold) {
    auto media = rain_media();
    media.locale.reset();
    const auto written = write_shown(media);
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(written->find_first_of(" \n"), std::string::npos);
    const std::string tail = R"(,"reply_linger":{"seconds":3,"msPerCharacter":80},"locale":null,)"
                             R"("reaction_cooldown":{"double_click":5.0},"reaction_effects":{"double_click":true}})";
    EXPECT_EQ(*written, R"({"manifest":)" + manifest::write_manifest(media.manifest) + tail);

    media.locale = "zh-CN";
    EXPECT_NE(write_shown(media)->find(R"("locale":"zh-CN")"), std::string::npos);

    auto infinite = media;
    infinite.reaction_cooldown["music_started"] = std::numeric_limits<double>::infinity();
    EXPECT_EQ(error_text(write_shown(infinite)), "无法保存人物素材清单。");
    auto not_utf8 = media;
    not_utf8.reaction_effects["\xff"] = true;
    EXPECT_EQ(error_text(write_shown(not_utf8)), "无法保存人物素材清单。");
}

TEST(ShownFile, WriteCreatesFoldersOrFailsWithItsSentence) {
    testing::TempDir dir;
    const auto path = *shown_path(dir.path(), kRain);
    EXPECT_EQ(show(write_character_cache(path, "{}")), "ok");
    EXPECT_EQ(testing::read_text(path), "{}");
    // A file where the character's folder should be.
    testing::write_file(dir / "blocked", "x");
    EXPECT_EQ(show(write_character_cache(dir / "blocked" / "shown.json", "{}")), "error: 无法写入人物缓存。");
}

TEST(ShownFile, RememberWritesTheShownObjectOrNamesTheFailedStep) {
    testing::TempDir dir;
    const auto rain = rain_media();
    EXPECT_EQ(show(remember_media(dir.path(), rain)), "ok");
    EXPECT_EQ(show(Result<std::string>(testing::read_text(*shown_path(dir.path(), kRain)))), show(write_shown(rain)));

    auto not_a_service_id = rain;
    not_a_service_id.manifest.characterId = "rain";
    EXPECT_EQ(show(remember_media(dir.path(), not_a_service_id)), "error: 人物 ID 无效。");

    // A file where the characters' cache folder should be.
    testing::TempDir blocked;
    testing::write_file(blocked / "work", "x");
    EXPECT_EQ(show(remember_media(blocked.path(), rain)), "error: 无法创建人物缓存目录。");

    auto infinite = rain;
    infinite.reaction_cooldown["listening"] = std::numeric_limits<double>::infinity();
    EXPECT_EQ(show(remember_media(dir.path(), infinite)), "error: 无法保存人物素材清单。");
}

// The same media with every framing's idles taken away.
CharacterMedia without_idles(CharacterMedia media) {
    for (auto& framing : media.manifest.framings) framing.idles.clear();
    return media;
}

core::AppSnapshot playback_state_of(std::optional<std::string_view> character, std::optional<std::string_view> idle,
                                   std::optional<std::string_view> action = std::nullopt) {
    core::AppSnapshot state;
    if (character) state.characterId = std::string(*character);
    if (idle) state.idle_id = std::string(*idle);
    if (action) state.action_id = std::string(*action);
    return state;
}

TEST(StateWithIdle, KeepsAKnownChoiceOrDrawsAmongAllIdles) {
    const auto rain = rain_media();
    const auto no_idles = without_idles(rain);
    struct Case {
        std::string_view what;
        std::optional<std::string_view> character;
        std::optional<std::string_view> idle;
        const CharacterMedia* media;
        std::size_t draw;
        std::optional<std::string> want;
    };
    const Case cases[] = {
        {"known choice kept", kRain, "v3", &rain, 0, "v3"},
        {"no choice: draw 0 is the first idle of all", kRain, std::nullopt, &rain, 0, "v1"},
        {"draws count across framings", kRain, std::nullopt, &rain, 2, "v3"},
        {"unknown choice redrawn", kRain, "gone", &rain, 1, "v2"},
        {"a draw past the end stays inside", kRain, std::nullopt, &rain, 99, "v3"},
        {"media of another character", kAsh, "gone", &rain, 0, "gone"},
        {"no current character", std::nullopt, std::nullopt, &rain, 0, std::nullopt},
        {"no media", kRain, "gone", nullptr, 0, "gone"},
        {"manifest without idles", kRain, "gone", &no_idles, 0, "gone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::size_t bound_seen = 0;
        const DrawBelow draw = [&](std::size_t bound) {
            bound_seen = bound;
            return c.draw;
        };
        auto state = playback_state_of(c.character, c.idle);
        state.revision = 7;
        const auto after = state_with_idle(state, c.media, draw);
        EXPECT_EQ(after.idle_id, c.want);
        EXPECT_EQ(after.revision, 7u);
        if (bound_seen != 0) {
            EXPECT_EQ(bound_seen, 3u);
        }
    }
}

TEST(PickActionMedia, PendingActionThenChosenIdleThenFirstIdle) {
    const auto rain = rain_media();
    const auto no_idles = without_idles(rain);
    struct Case {
        std::string_view what;
        std::optional<std::string_view> idle;
        std::optional<std::string_view> action;
        const CharacterMedia& media;
        std::string want;
    };
    const Case cases[] = {
        {"action", "v2", "wave", rain, "action a-wave https://cdn.example/a-wave once"},
        {"reaction clip plays as an action", "v2", "r-li", rain, "action m-li https://cdn.example/m-li once"},
        {"unknown action falls back to the idle choice", "v2", "gone", rain, "idle v2 https://cdn.example/v2 repeat"},
        {"the action's media id is not its id", "v2", "a-wave", rain, "idle v2 https://cdn.example/v2 repeat"},
        {"idle choice", "v3", std::nullopt, rain, "idle v3 https://cdn.example/v3 repeat"},
        {"unknown idle: first framing with idles", "gone", std::nullopt, rain, "idle v1 https://cdn.example/v1 repeat"},
        {"no choice at all", std::nullopt, std::nullopt, rain, "idle v1 https://cdn.example/v1 repeat"},
        {"no idles, action still plays", std::nullopt, "wave", no_idles, "action a-wave https://cdn.example/a-wave once"},
        {"no idles and nothing pending", "v1", std::nullopt, no_idles, "none"},
        {"no idles and an unknown action", std::nullopt, "gone", no_idles, "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(show_asset(pick_action_media(playback_state_of(kRain, c.idle, c.action), c.media)), c.want);
    }
}

TEST(ReplyOfClip, OnlyTheReplyThePendingRequestIsPlaying) {
    struct Case {
        std::string_view what;
        std::optional<std::string> stream;
        std::string clip_request;
        std::optional<std::string> pending;
        std::string want;
    };
    const Case cases[] = {
        {"pending reply playing", "reply/abc", "req-1", "req-1", "req-1 reply/abc"},
        {"no stream", std::nullopt, "req-1", "req-1", "none"},
        {"the character's own media", "character/v1", "req-1", "req-1", "none"},
        {"another request", "reply/abc", "req-1", "req-2", "none"},
        {"no pending reply", "reply/abc", "req-1", std::nullopt, "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        core::AppSnapshot state;
        state.clip.stream = c.stream;
        state.clip.requestId = c.clip_request;
        state.replyRequestId = c.pending;
        const auto reply = reply_of_clip(state);
        EXPECT_EQ(reply ? reply->requestId + " " + reply->stream : "none", c.want);
    }
}

TEST(ReleaseReply, PositionMustBeZeroOrPositiveAndFinite) {
    struct Case { double position; std::string want; };
    const Case cases[] = {
        {0.0, "ok 0.0 +"},
        {-0.0, "ok 0.0 +"},
        {12.5, "ok 12.5 +"},
        {-0.5, "播放进度无效。"},
        {std::numeric_limits<double>::quiet_NaN(), "播放进度无效。"},
        {std::numeric_limits<double>::infinity(), "播放进度无效。"},
        {-std::numeric_limits<double>::infinity(), "播放进度无效。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        const auto checked = checked_release_position(c.position);
        const std::string seen =
            checked ? "ok " + nlohmann::json(*checked).dump() + (std::signbit(*checked) ? " -" : " +") : checked.error();
        EXPECT_EQ(seen, c.want);
    }
}

TEST(ReleaseReply, OnlyTheHolderReleasesItsReplyOnce) {
    struct Case { std::string_view what; std::string_view request; std::string_view window; bool released; };
    const Case cases[] = {
        {"holder, same reply", "req-1", "pet", true},
        {"another window", "req-1", "chat", false},
        {"another reply", "req-2", "pet", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ReplyHandover handover{"req-1", "pet", 1.5};
        EXPECT_EQ(release_handover(handover, c.request, c.window, 4.25), c.released);
        EXPECT_EQ(handover.holder, c.released ? std::nullopt : std::optional<std::string>("pet"));
        EXPECT_EQ(handover.position, c.released ? 4.25 : 1.5);
    }
    // The second release from the former holder finds no holder any more.
    ReplyHandover handover{"req-1", "pet", 0};
    EXPECT_TRUE(release_handover(handover, "req-1", "pet", 2));
    EXPECT_FALSE(release_handover(handover, "req-1", "pet", 3));
    EXPECT_EQ(handover.position, 2);
}

}  // namespace
}  // namespace tulv::characters::playback
