#include "conversation/turn_context.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>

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

TEST(BuildTurnRequest, TheMomentHoldsTimeAndZoneAlone) {
    const auto built = build_turn_request(to::Summon{}, base());
    const json j = json::parse(conversation::turn_request::write_turn_request(built.request));
    EXPECT_EQ(j["moment"].dump(), R"({"time":"2026-12-13T18:05:09+08:00","timeZone":"Asia/Shanghai"})");
    EXPECT_EQ(j["appearance"].dump(), "{}");
    EXPECT_EQ(j["bubbles"], true);
    EXPECT_EQ(j["locale"], "zh");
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
