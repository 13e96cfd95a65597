// The diary of the game window's memory page, as far as the core serves it:
// a month of diary days (`calendar`), a range of days with their entries
// (`calendar_days`), one entry taken out of a day (`delete_day_entry`, the
// character forgetting it too when asked) and a whole day erased
// (`erase_day`). The diary lives in the account service; each command tests
// the shape of its arguments, sends one request and keeps nothing.
//
// Only shapes are tested, never values: a month "2024-13" or a day
// "2024-02-31" goes to the service, which owns the calendar. A shape that
// passes holds only digits and "-", and an id only digits and a-f, so both go
// into the request's path and query as they are.
//
// Tasks on the shared runtime; the checks are pure and run anywhere.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "base/async.h"
#include "base/result.h"
#include "commands/call.h"

namespace tulv::onboarding::diary {

inline constexpr std::string_view kBadMonth = "月份无效。";
inline constexpr std::string_view kBadDay = "日期无效。";
inline constexpr std::string_view kBadEntry = "记录 ID 无效。";

// "YYYY-MM": seven bytes, "-" fifth, digits elsewhere.
Result<> check_month(std::string_view month);
// "YYYY-MM-DD": ten bytes, "-" fifth and eighth, digits elsewhere.
Result<> check_day(std::string_view day);

Task<Result<nlohmann::json>> calendar(commands::Call call, std::string character, std::string month);
Task<Result<nlohmann::json>> calendar_days(commands::Call call, std::string character, std::string from,
                                           std::string to);
Task<Result<>> delete_day_entry(commands::Call call, std::string character, std::string day, std::string entry,
                                bool forget);
Task<Result<>> erase_day(commands::Call call, std::string character, std::string day);

}  // namespace tulv::onboarding::diary
