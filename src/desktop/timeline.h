// The game window's view of one recorded day (`activity_day`): the spans,
// away periods and music of that day with local RFC 3339 times, the recorded
// day from memory (its open records included once 5 s long), every other
// day from its file; a day never recorded answers three empty lists.
//
// `read_activity_timeline` blocks (a file read); the command `activity_day`
// (commands.h) runs it on the blocking pool.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string_view>

#include "base/result.h"
#include "desktop/recorded_day.h"

namespace tulv::desktop::timeline {

inline constexpr std::string_view kInvalidDate = "日期无效。";
inline constexpr std::string_view kReadFailed = "读取电脑活动失败。";

Result<nlohmann::json> read_activity_timeline(recorded_day::ActivityStore& store, std::string_view day,
                                              std::int64_t now);

}  // namespace tulv::desktop::timeline
