// The checks of a companion snapshot against the running subscription and
// the snapshot held: its account and character, unsigned revisions, and
// whether it is newer and asks for a reload of the character's media.
// Pure; any thread.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>

#include "base/result.h"

namespace tulv::game {

inline constexpr std::string_view kMismatched = "游戏服务返回了错配存档。";
inline constexpr std::string_view kNoAssetsRevision = "游戏素材版本缺失。";
inline constexpr std::string_view kNoCompanionVersion = "陪伴状态版本缺失。";
inline constexpr std::string_view kAccountChanged = "游戏账号已变更，请重新连接。";

// What a checked snapshot means against the one held.
struct Verdict {
    // False: older than the held one, which stays.
    bool newer = true;
    bool reload = true;
    bool intimacy_changed = false;
    bool operator==(const Verdict&) const = default;
};

// The checks, in their order; `held` is the snapshot kept now, if any.
Result<Verdict> judge_snapshot(const nlohmann::json* held, const nlohmann::json& incoming,
                               std::string_view account_id, std::string_view character_id);

// A JSON number written as an integer that is not negative (no fraction or
// exponent: 30 counts, 30.0 and -3 do not).
std::optional<std::uint64_t> non_negative_integer(const nlohmann::json& value);

// The non-negative integer at the path of members, if it is one.
std::optional<std::uint64_t> unsigned_member(const nlohmann::json& value, std::initializer_list<std::string_view> path);

}  // namespace tulv::game
