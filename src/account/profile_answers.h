// What the profile and name saves send and how the service's answers are
// read: the wants' order, the request body, the saved profile's and the
// saved name's echo, and the small records the commands take (`Want`,
// `Bond`). Pure; any thread.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/account_record.h"
#include "base/ids.h"
#include "base/result.h"

namespace tulv::account::profile_saves {

inline constexpr std::string_view kWantsRefused = "想在这里找到什么，至少选一个。";
inline constexpr std::string_view kSignInExpired = "账号登录已过期，请重新登录。";
inline constexpr std::string_view kProfileRefused = "个人资料不符合账号服务要求，请检查称呼、生日与性别。";
inline constexpr std::string_view kProfileInvalid = "账号服务返回了无效的个人资料。";
inline constexpr std::string_view kProfileOther = "账号服务保存的个人资料与本次填写不一致。";
inline constexpr std::string_view kBadCharacterId = "人物 ID 无效。";
inline constexpr std::string_view kNameRefused = "名字不符合要求：1–40 个字。";
inline constexpr std::string_view kCharacterGone = "这个人物已经不在了，请重新选择。";
inline constexpr std::string_view kNameInvalid = "账号服务返回了无效的人物名字。";
inline constexpr std::string_view kNameOther = "账号服务保存的人物名字与本次填写不一致。";

// A character id as the service's paths take it (UUID v7, lower-case hex);
// anything else fails with kBadCharacterId before any request.
inline Result<> check_character_id(std::string_view id) {
    if (!is_uuid_v7_hex(id)) return fail(std::string(kBadCharacterId));
    return {};
}

// What the player wants to find here. The order is the wire's: a list of
// wants is accepted only ascending in it.
enum class Want { company, romance, flirt, growth, curious };
std::string_view want_text(Want want);
// One of the five texts; the error lists them.
Result<Want> read_want(std::string_view text);

// The relationship an opening starts with.
enum class Bond { friend_, romance };
std::string_view bond_text(Bond bond);
// A string, or an object whose single member is the variant with value null.
Result<Bond> read_bond(const nlohmann::json& value);

// Non-empty and strictly ascending (so no repeats), or "想在这里找到什么，至少选一个。".
Result<> check_wants(const std::vector<Want>& wants);

// The profile request body, members in key order; `wants` only when given.
std::string profile_body(const Basics& basics, std::string_view family_name,
                         const std::optional<std::vector<Want>>& wants);

// The service's answer to the profile save, by status and body: the saved
// family name (none when it holds none), or the sentence.
Result<std::optional<std::string>> read_profile_answer(unsigned status, std::string_view body, const Basics& sent,
                                                       std::string_view family_name);

// The service's answer to the name save: nothing when it saved `sent`.
Result<> read_name_answer(unsigned status, std::string_view body, std::string_view sent);

}  // namespace tulv::account::profile_saves
