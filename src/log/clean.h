// Cleaning of log records before anything else sees them: secrets, the
// credentials, queries and fragments of web addresses, embedded images and
// unbounded data are kept out of log files and the log upload. A pure
// function of one JSON value; safe on any thread.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace tulv::log {

inline constexpr std::string_view kHidden = "[已隐藏]";
inline constexpr std::string_view kNestingCut = "[嵌套已截断]";
inline constexpr std::string_view kImageOmitted = "[图片数据已省略]";
inline constexpr std::string_view kTextCut = "…[已截断]";

inline constexpr int kMaxLevel = 12;
inline constexpr std::size_t kMaxItems = 100;
inline constexpr std::size_t kMaxChars = 24'000;

// Cleans a value standing at `level` (the record object is level 0).
nlohmann::json clean_log_value(nlohmann::json value, int level);

// True for keys whose values are always hidden.
bool is_secret_key(std::string_view key);

// Cleans one piece of a string (a run of non-white-space characters and at
// most one trailing white-space character).
std::string clean_log_piece(std::string_view piece, bool& hide_next);

}  // namespace tulv::log
