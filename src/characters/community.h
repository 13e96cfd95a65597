// The community square's two commands: one page of the square's characters
// (`community_plaza`) and one character's profile (`community_profile`).
// Both are passages to the account service: they check what the page sends,
// add the player's locale, build the path with its query and hand the
// service's JSON back as it came. Nothing is kept or cached. Tasks on the
// shared runtime; the path builders are pure and run on any thread.
#pragma once

#include <cstddef>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/async.h"
#include "base/result.h"
#include "commands/call.h"

namespace tulv::characters::community {

inline constexpr std::string_view kBadSortOrGender = "广场的排序或性别筛选无效。";
inline constexpr std::string_view kQueryTooLong = "搜索词最多 100 字。";
// Search words, counted in Unicode scalar values after trimming.
inline constexpr std::size_t kQueryLimit = 100;
// Characters per page: the page cannot change it.
inline constexpr std::string_view kPageSize = "20";

// A list request as the page asked for it, checked: `query` trimmed.
struct PlazaFilter {
    std::string sort;
    std::optional<std::string> gender;
    std::string query;
    std::optional<std::string> cursor;
};

// The sort, then the gender, then the search words; the first failing check
// answers its text. The cursor is opaque and passes as it is.
Result<PlazaFilter> check_plaza(std::string sort, std::optional<std::string> gender, std::string_view query,
                                std::optional<std::string> cursor);

// "/api/community/characters?" and the pairs locale, sort, limit, then
// gender, q (only when not empty) and cursor when present.
std::string plaza_path(std::string_view locale, const PlazaFilter& filter);
// "/api/community/characters/<id>?locale=<tag>".
std::string profile_path(std::string_view locale, std::string_view character);

Task<Result<nlohmann::json>> community_plaza(commands::Call call, std::string sort, std::optional<std::string> gender,
                                             std::string query, std::optional<std::string> cursor);
Task<Result<nlohmann::json>> community_profile(commands::Call call, std::string character);

}  // namespace tulv::characters::community
