// What leaves the computer about a day: how long the player was active, the
// applications used longest (at most 12), the longest spans in time order
// (at most 8) and the music listened to longest (at most 5), as one JSON
// object of at most 8,192 bytes. The activity upload sends it; each turn
// takes `activeMinutes` and the first five apps of today's.
//
// Keys are in ascending byte order everywhere. Pure; any thread.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "desktop/day_file.h"

namespace tulv::desktop::day_summary {

inline constexpr std::size_t kMaxSummaryBytes = 8'192;
inline constexpr std::size_t kMaxApps = 12;
inline constexpr std::size_t kMaxSpans = 8;
inline constexpr std::size_t kMaxMusic = 5;
// Shorter stretches round to no minutes: they are not listed.
inline constexpr std::int64_t kListedSeconds = 30;

// (seconds + 30) / 60: the nearest whole minute, a half going up.
std::int64_t minutes_of(std::int64_t seconds);

// None when the day has no spans. Open music records count up to `now`.
std::optional<nlohmann::json> day_summary(const day_file::DayFile& day, std::int64_t now);

// The last half hour for a turn: per stretch of one application (its name,
// else its process, cut to 80 characters) the seconds its spans overlap the
// 1800 s before `now`; stretches under 30 s dropped and equal neighbours
// joined after that; the last 8, in minutes. `spans` in recorded order, the
// previous day's first when the half hour began before midnight.
struct RecentApp {
    std::string app;
    std::int64_t minutes = 0;
    bool operator==(const RecentApp&) const = default;
};
inline constexpr std::int64_t kRecentWindow = 1'800;
inline constexpr std::size_t kMaxRecent = 8;
std::vector<RecentApp> recent_apps(const std::vector<day_file::Span>& spans, std::int64_t now);

// {"activeMinutes", "apps": the first five} of today's summary, as compact
// JSON; none without a summary.
std::optional<std::string> today_moment(const std::optional<nlohmann::json>& summary);

}  // namespace tulv::desktop::day_summary
