#include "conversation/turn_context.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>

#include "characters/playback_state.h"
#include "support/test_helpers.h"

namespace tulv::conversation::turn_context {
namespace {

using nlohmann::json;
using testing::show;
namespace to = turn_opener;

Facts base() {
    Facts f;
    f.locale = "zh";
    f.time = "2026-12-13T18:05:09+08:00";
    f.time_zone = "Asia/Shanghai";
    return f;
}

// The written request without the fixed parts every case shares.
std::string written(const BuiltTurn& built) {
    json j = json::parse(conversation::turn_request::write_turn_request(built.request));
    j.erase("moment");
    j.erase("locale");
    j.erase("appearance");
    j.erase("bubbles");
    return (built.video ? "video " : "text ") + j.dump();
}

TEST(BuildTurnRequest, MediumVoiceFileDayAndEntrance) {
    struct Case {
        std::string name;
        to::TurnOpener opener;
        std::function<void(Facts&)> facts;
        std::string want;
    };
    const auto video_ready = [](Facts& f) {
        f.text_replies = false;
        f.playback_for_character = true;
        f.game_wants_video = true;
    };
    const Case cases[] = {
        {"a message with voiced text", to::Message{"hi"}, [](Facts&) {},
         R"(text {"input":{"kind":"said","text":"hi"},"replies":true,"reply":"text","speak":true})"},
        {"voice replies off", to::Message{"hi"}, [](Facts& f) { f.voice_replies = false; },
         R"(text {"input":{"kind":"said","text":"hi"},"replies":true,"reply":"text","speak":false})"},
        {"an arrival speaks without voice replies", to::Arrival{}, [](Facts& f) { f.voice_replies = false; },
         R"(text {"entrance":true,"input":{"kind":"arrival"},"replies":true,"reply":"text","speak":true})"},
        {"but not when muted", to::Arrival{}, [](Facts& f) { f.muted = true; },
         R"(text {"entrance":true,"input":{"kind":"arrival"},"replies":true,"reply":"text","speak":false})"},
        {"nor when quiet", to::Summon{}, [](Facts& f) { f.quiet = true; },
         R"(text {"input":{"kind":"summon"},"replies":true,"reply":"text","speak":false})"},
        {"video when everything asks for it", to::Message{"hi"}, video_ready,
         R"(video {"input":{"kind":"said","text":"hi"},"replies":true,"reply":"video","speak":false})"},
        {"an arrival is never video", to::Arrival{}, video_ready,
         R"(text {"entrance":true,"input":{"kind":"arrival"},"replies":true,"reply":"text","speak":true})"},
        {"quiet keeps text", to::Message{"hi"}, [&](Facts& f) { video_ready(f); f.quiet = true; },
         R"(text {"input":{"kind":"said","text":"hi"},"replies":true,"reply":"text","speak":false})"},
        {"without the game's wish, text", to::Message{"hi"}, [&](Facts& f) { video_ready(f); f.game_wants_video = false; },
         R"(text {"input":{"kind":"said","text":"hi"},"replies":true,"reply":"text","speak":true})"},
        {"a text reply names the friend file", to::MessageWithFile{"看", "d1"}, [](Facts&) {},
         R"(text {"friendFile":"d1","input":{"kind":"said","text":"看"},"replies":true,"reply":"text","speak":true})"},
        {"a video reply does not", to::MessageWithFile{"看", "d1"}, video_ready,
         R"(video {"input":{"kind":"said","text":"看"},"replies":true,"reply":"video","speak":false})"},
        {"a message carries the day", to::Message{"hi"}, [](Facts& f) { f.day_context = "2026-12-01"; },
         R"(text {"dayContext":"2026-12-01","input":{"kind":"said","text":"hi"},"replies":true,"reply":"text","speak":true})"},
        {"a summon does not", to::Summon{}, [](Facts& f) { f.day_context = "2026-12-01"; },
         R"(text {"input":{"kind":"summon"},"replies":true,"reply":"text","speak":true})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Facts f = base();
        c.facts(f);
        EXPECT_EQ(written(build_turn_request(c.opener, f)), c.want);
    }
}

TEST(BuildTurnRequest, TheMomentHoldsTimeAndZoneAloneAndHerAppearanceGoesAsShown) {
    Facts facts = base();
    facts.appearance = {"near", "sit", std::nullopt};
    const auto built = build_turn_request(to::Summon{}, facts);
    const json j = json::parse(conversation::turn_request::write_turn_request(built.request));
    EXPECT_EQ(j["moment"].dump(), R"({"time":"2026-12-13T18:05:09+08:00","timeZone":"Asia/Shanghai"})");
    EXPECT_EQ(j["appearance"].dump(), R"({"framing":"near","pose":"sit"})");
    EXPECT_EQ(j["bubbles"], true);
    EXPECT_EQ(j["locale"], "zh");
}

// Her media: two framings, the second holding an idle without a pose and
// one whose video id the first framing also lists (the first holder counts).
std::shared_ptr<const characters::playback::CharacterMedia> media_of(std::string character) {
    namespace m = characters::manifest;
    characters::playback::CharacterMedia media;
    media.manifest.characterId = std::move(character);
    media.manifest.framings = {
        m::FramingMedia{"near", {}, {m::IdleMedia{std::nullopt, "stand", {"i1", ""}}, m::IdleMedia{std::nullopt, "sit", {"i2", ""}}}},
        m::FramingMedia{"far", {}, {m::IdleMedia{std::nullopt, "", {"i3", ""}}, m::IdleMedia{std::nullopt, "lie", {"i2", ""}}}},
        m::FramingMedia{"", {}, {m::IdleMedia{std::nullopt, "kneel", {"i4", ""}}}},
    };
    return std::make_shared<const characters::playback::CharacterMedia>(std::move(media));
}

TEST(Appearance, HerFramingPoseAndThePreparedActionOnlyWhenTheyAreHers) {
    struct Case {
        std::string name;
        std::function<void(Shown&)> change;
        std::string want;
    };
    const Case cases[] = {
        {"standing near, a wave being made", [](Shown&) {}, R"({"framing":"near","pose":"stand","preparing":"wave"})"},
        {"the first framing that lists the clip", [](Shown& s) { s.idle_id = "i2"; },
         R"({"framing":"near","pose":"sit","preparing":"wave"})"},
        {"a clip without a pose", [](Shown& s) { s.idle_id = "i3"; }, R"({"framing":"far","preparing":"wave"})"},
        {"a framing without an id", [](Shown& s) { s.idle_id = "i4"; }, R"({"pose":"kneel","preparing":"wave"})"},
        {"a clip the manifest does not hold", [](Shown& s) { s.idle_id = "i9"; }, R"({"preparing":"wave"})"},
        {"no idle chosen", [](Shown& s) { s.idle_id.reset(); }, R"({"preparing":"wave"})"},
        {"no media loaded", [](Shown& s) { s.media.reset(); }, R"({"preparing":"wave"})"},
        {"the media of another character", [](Shown& s) { s.media = media_of("c2"); }, R"({"preparing":"wave"})"},
        {"another character on the desktop", [](Shown& s) { s.character_id = "c2"; }, R"({"preparing":"wave"})"},
        {"a later video for another character", [](Shown& s) { s.later_character = "c2"; },
         R"({"framing":"near","pose":"stand"})"},
        {"nothing being prepared", [](Shown& s) { s.later_action.reset(); }, R"({"framing":"near","pose":"stand"})"},
        {"an empty action", [](Shown& s) { s.later_action = ""; }, R"({"framing":"near","pose":"stand"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Shown shown{"c1", "i1", media_of("c1"), "c1", "wave"};
        c.change(shown);
        conversation::turn_request::TurnRequest request;
        request.appearance = appearance_of(shown, "c1");
        EXPECT_EQ(json::parse(conversation::turn_request::write_turn_request(request))["appearance"].dump(), c.want);
    }
}

TEST(TimeZoneName, FromWhereLinuxKeepsIt) {
    struct Case {
        std::string name;
        ZoneSources sources;
        std::string want;
    };
    const std::string bad = "error: 读不到本机时区：";
    const Case cases[] = {
        {"TZ names a zone", {"Europe/Berlin", "Asia/Tokyo", "/usr/share/zoneinfo/UTC", true}, "ok: Europe/Berlin"},
        {"TZ with a colon", {":Asia/Tokyo", std::nullopt, std::nullopt, false}, "ok: Asia/Tokyo"},
        {"TZ as a zoneinfo path", {"/usr/share/zoneinfo/America/New_York", std::nullopt, std::nullopt, false},
         "ok: America/New_York"},
        {"TZ as a POSIX rule", {"CST-8", std::nullopt, std::nullopt, false}, "ok: CST-8"},
        {"TZ with spaces", {"Asia/Shang hai", std::nullopt, std::nullopt, false},
         bad + "TZ=Asia/Shang hai 不是时区名"},
        {"an empty TZ is not set", {"", "Asia/Tokyo\n", std::nullopt, true}, "ok: Asia/Tokyo"},
        {"/etc/timezone", {std::nullopt, "  Asia/Shanghai \n", "../usr/share/zoneinfo/UTC", true}, "ok: Asia/Shanghai"},
        {"the localtime link", {std::nullopt, std::nullopt, "/usr/share/zoneinfo/Asia/Shanghai", true},
         "ok: Asia/Shanghai"},
        {"a relative link", {std::nullopt, std::nullopt, "../usr/share/zoneinfo/posix/Europe/Paris", true},
         "ok: Europe/Paris"},
        {"a link elsewhere", {std::nullopt, std::nullopt, "/opt/tz/local", true}, bad + "/etc/localtime 指向 /opt/tz/local"},
        {"a copied file", {std::nullopt, std::nullopt, std::nullopt, true}, bad + "/etc/localtime 不是时区链接"},
        {"nothing at all counts as UTC", {std::nullopt, std::nullopt, std::nullopt, false}, "ok: UTC"},
        {"a path that climbs out", {"/usr/share/zoneinfo/../../../etc/passwd", std::nullopt, std::nullopt, false},
         bad + "TZ=/usr/share/zoneinfo/../../../etc/passwd 不是时区名"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(show(time_zone_name(c.sources)), c.want);
    }
}

TEST(LocalTime, CarriesTheOffsetOfTheZone) {
    struct Case {
        const char* tz;
        std::string want;
    };
    // POSIX rules need no zone files: "CST-8" is eight hours east of UTC.
    const Case cases[] = {
        {"CST-8", "2024-01-02T11:04:05+08:00"},
        {"UTC0", "2024-01-02T03:04:05+00:00"},
        {"NST+3:30", "2024-01-01T23:34:05-03:30"},
    };
    const char* before = std::getenv("TZ");
    const std::string saved = before ? before : "";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tz);
        setenv("TZ", c.tz, 1);
        tzset();
        EXPECT_EQ(local_rfc3339(1704164645), c.want);  // 2024-01-02T03:04:05Z
    }
    if (before) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

}  // namespace
}  // namespace tulv::conversation::turn_context
