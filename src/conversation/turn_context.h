// The context a companion turn is sent with: the reply medium, whether a
// text reply is voiced, the moment (local time and time zone), the day the
// player asked to talk about, the locale and the opener's input. The pure
// part decides from facts already read; `gather_turn_request` reads them from
// the application, each lock held only while its values are copied. The
// moment carries the foreground window and the music the companion state
// shows and, while recording is on, today's apps and the last half hour;
// whether other sound plays; an outreach turn, with the player's consent,
// a picture of the screen. A reply is video only when the game progress asks
// for it. Her appearance tells the service where she stands (the framing of
// the idle clip she shows and its pose, from her playback manifest) and the
// action of the later video being made for her, so a reply continues from
// her rather than jumping elsewhere. `sense_moment` runs on the runtime: the sound check and the
// screenshot wait on the blocking pool (the sound check answers within 1 s,
// the screenshot is given up after 2 s). Any thread; `gather_turn_request`
// only takes short locks and never waits.
#pragma once

#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/snapshot.h"
#include "conversation/turn_opener.h"
#include "desktop/day_summary.h"
#include "conversation/turn_request.h"
#include "base/async.h"
#include "base/result.h"

namespace tulv::characters::playback {
struct CharacterMedia;
}

namespace tulv::conversation {
struct Context;
}

namespace tulv::conversation::turn_context {

inline constexpr std::string_view kSettingsUnreadable = "无法读取玩家设置。";
inline constexpr std::string_view kCompanionUnreadable = "无法读取陪伴状态。";
inline constexpr std::string_view kStateBroken = "状态异常。";
inline constexpr std::string_view kCompanionNotUpdated = "无法更新陪伴状态。";
inline constexpr std::string_view kTimeZoneUnreadable = "读不到本机时区：";

// What the request is built from, read beforehand.
struct Facts {
    bool text_replies = true;
    bool voice_replies = true;
    bool muted = false;
    bool quiet = false;
    // The companion shows this turn's character with a playback record.
    bool playback_for_character = false;
    // The game-progress state of this character asks for video replies.
    bool game_wants_video = false;
    std::string locale;
    std::string time;
    std::string time_zone;
    std::optional<std::string> day_context;
    // The moment from desktop awareness: what the companion state shows,
    // and, while recording is on, today's apps, the last half hour and
    // whether other sound plays.
    std::optional<core::ForegroundWindow> attention;
    std::optional<core::NowPlaying> now_playing;
    bool activity_enabled = false;
    std::optional<std::string> today;
    std::vector<desktop::day_summary::RecentApp> recent;
    bool watching = false;
    // An outreach turn's screen as a JPEG data URL.
    std::optional<std::string> screen;
    conversation::turn_request::Appearance appearance;
};

// What the companion shows, copied from the companion state, the playback
// state and the reply queue.
struct Shown {
    // The companion's current character and the idle clip it shows.
    std::optional<std::string> character_id;
    std::optional<std::string> idle_id;
    std::shared_ptr<const characters::playback::CharacterMedia> media;
    // The later video being prepared: its character and action.
    std::optional<std::string> later_character;
    std::optional<std::string> later_action;
};

// How the companion appears to a turn of `character`: the framing whose idle
// list holds the clip she shows and that clip's pose, when she is the
// companion's character and the media are hers; the action being prepared
// when it is for her. Each is left out when empty or not found.
conversation::turn_request::Appearance appearance_of(const Shown& shown, std::string_view character);

// What the turn waited for before it is built.
struct Sensed {
    bool watching = false;
    std::optional<std::string> screen;
};

struct BuiltTurn {
    conversation::turn_request::TurnRequest request;
    bool video = false;
};

// The request of a companion turn from its facts.
BuiltTurn build_turn_request(const turn_opener::TurnOpener& opener, const Facts& facts);

// The IANA name of the local time zone, from where Linux keeps it: the TZ
// variable (a name, or a path under a zoneinfo folder), /etc/timezone, the
// target of the /etc/localtime link. Without any of them the C library
// counts in UTC, and so do we. A setting that names no zone is an error.
struct ZoneSources {
    std::optional<std::string> tz_variable;
    std::optional<std::string> etc_timezone;
    std::optional<std::string> localtime_link;
    bool localtime_exists = false;
};
Result<std::string> time_zone_name(const ZoneSources& sources);
ZoneSources read_zone_sources();

// "2026-12-13T18:05:09+08:00": the local time with its UTC offset.
std::string local_rfc3339(std::time_t at);

// Reads the facts from the application and builds the request. A message
// turn takes the day context out of the companion state (it is sent once).
Result<BuiltTurn> gather_turn_request(Context& ctx, const std::string& character_id,
                                      const turn_opener::TurnOpener& opener, Sensed sensed = {});

// The sound check while recording is on, and an outreach turn's screen.
Task<Sensed> sense_moment(Context& ctx, turn_opener::TurnOpener opener);

}  // namespace tulv::conversation::turn_context
