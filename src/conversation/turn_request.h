// One conversation turn as it is posted to the service, and its writer. The
// records declare their JSON form (`base/record.h`): the members in their
// declared order, what is unset (never null) and the flags that are false
// left out. The writer cuts the context texts to their limits in Unicode
// scalar values, so whatever builds a turn cannot send more than the service
// accepts. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/record.h"

namespace tulv::conversation::turn_request {

inline constexpr std::size_t kTitleLimit = 1000;
inline constexpr std::size_t kProcessLimit = 260;
inline constexpr std::size_t kTrackLimit = 500;
inline constexpr std::size_t kRecentAppLimit = 80;

// What opened the turn, written tagged by "kind".
struct Said {
    std::string text;
};
BOOST_DESCRIBE_STRUCT(Said, (), (text))
constexpr record::Rules json_rules(const Said*) { return {.kind = "said"}; }
struct Arrival {};
BOOST_DESCRIBE_STRUCT(Arrival, (), ())
constexpr record::Rules json_rules(const Arrival*) { return {.kind = "arrival"}; }
struct Summon {};
BOOST_DESCRIBE_STRUCT(Summon, (), ())
constexpr record::Rules json_rules(const Summon*) { return {.kind = "summon"}; }
struct Outreach {
    std::string outreach;
};
BOOST_DESCRIBE_STRUCT(Outreach, (), (outreach))
constexpr record::Rules json_rules(const Outreach*) { return {.kind = "outreach"}; }
struct FriendFile {
    std::string delivery;
};
BOOST_DESCRIBE_STRUCT(FriendFile, (), (delivery))
constexpr record::Rules json_rules(const FriendFile*) { return {.kind = "friend_file"}; }
using TurnInput = std::variant<Said, Arrival, Summon, Outreach, FriendFile>;

struct Window {
    std::string title;
    std::string process;
};
BOOST_DESCRIBE_STRUCT(Window, (), (title, process))

struct Track {
    std::string title;
    std::string artist;
};
BOOST_DESCRIBE_STRUCT(Track, (), (title, artist))

struct RecentApp {
    std::string app;
    std::uint64_t minutes = 0;
};
BOOST_DESCRIBE_STRUCT(RecentApp, (), (app, minutes))

struct Moment {
    std::string time;
    std::string time_zone;
    std::optional<Window> foreground;
    std::optional<Track> now_playing;
    // Today's activity as compact JSON text ({"activeMinutes", "apps"}),
    // written as it stands; text that is not one JSON value is left out.
    std::optional<std::string> today;
    std::vector<RecentApp> recent;
    bool watching = false;
    std::optional<std::string> screen;
};
BOOST_DESCRIBE_STRUCT(Moment, (), (time, time_zone, foreground, now_playing, today, recent, watching, screen))
constexpr record::Rules json_rules(const Moment*) {
    using record::Absent, record::Write;
    return {.naming = record::Naming::camel_case,
            .fields = {{
                {.member = "foreground", .write = Write::unless_empty},
                {.member = "now_playing", .write = Write::unless_empty},
                {.member = "today", .json_text = true},
                {.member = "recent", .absent = Absent::keeps_default, .write = Write::unless_empty},
                {.member = "watching", .absent = Absent::keeps_default, .write = Write::unless_empty},
                {.member = "screen", .write = Write::unless_empty},
            }}};
}

struct Appearance {
    std::optional<std::string> framing;
    std::optional<std::string> pose;
    std::optional<std::string> preparing;
};
BOOST_DESCRIBE_STRUCT(Appearance, (), (framing, pose, preparing))
constexpr record::Rules json_rules(const Appearance*) {
    using record::Write;
    return {.fields = {{
                {.member = "framing", .write = Write::unless_empty},
                {.member = "pose", .write = Write::unless_empty},
                {.member = "preparing", .write = Write::unless_empty},
            }}};
}

enum class ReplyMedium { video, text };
BOOST_DESCRIBE_ENUM(ReplyMedium, video, text)

struct TurnRequest {
    TurnInput input;
    Moment moment;
    Appearance appearance;
    std::string locale;
    ReplyMedium reply = ReplyMedium::text;
    bool speak = false;
    bool bubbles = false;
    bool thread = false;
    std::optional<std::string> task;
    bool replies = false;
    std::optional<std::string> friend_file;
    bool entrance = false;
    std::optional<std::string> day_context;
};
BOOST_DESCRIBE_STRUCT(TurnRequest, (),
                      (input, moment, appearance, locale, reply, speak, bubbles, thread, task, replies, friend_file,
                       entrance, day_context))
constexpr record::Rules json_rules(const TurnRequest*) {
    using record::Absent, record::Write;
    return {.naming = record::Naming::camel_case,
            .fields = {{
                {.member = "thread", .absent = Absent::keeps_default, .write = Write::unless_empty},
                {.member = "task", .write = Write::unless_empty},
                {.member = "replies", .absent = Absent::keeps_default, .write = Write::unless_empty},
                {.member = "friend_file", .write = Write::unless_empty},
                {.member = "entrance", .absent = Absent::keeps_default, .write = Write::unless_empty},
                {.member = "day_context", .write = Write::unless_empty},
            }}};
}

// The JSON body of the turn POST.
std::string write_turn_request(const TurnRequest& request);

}  // namespace tulv::conversation::turn_request
