// One conversation turn as it is posted to the service, and its writer. The
// writer emits the members in their declared order and leaves out what is
// unset (never null) and the flags that are false, and cuts the context texts
// to their limits in Unicode scalar values, so whatever builds a turn cannot
// send more than the service accepts. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tulv::conversation::turn_request {

inline constexpr std::size_t kTitleLimit = 1000;
inline constexpr std::size_t kProcessLimit = 260;
inline constexpr std::size_t kTrackLimit = 500;
inline constexpr std::size_t kRecentAppLimit = 80;

// What opened the turn, written tagged by "kind".
struct Said {
    std::string text;
};
struct Arrival {};
struct Summon {};
struct Outreach {
    std::string outreach;
};
struct FriendFile {
    std::string delivery;
};
using TurnInput = std::variant<Said, Arrival, Summon, Outreach, FriendFile>;

struct Window {
    std::string title;
    std::string process;
};

struct Track {
    std::string title;
    std::string artist;
};

struct RecentApp {
    std::string app;
    std::uint64_t minutes = 0;
};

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

struct Appearance {
    std::optional<std::string> framing;
    std::optional<std::string> pose;
    std::optional<std::string> preparing;
};

enum class ReplyMedium { video, text };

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

// The JSON body of the turn POST.
std::string write_turn_request(const TurnRequest& request);

}  // namespace tulv::conversation::turn_request
