// The game window's profile page, as far as the core serves it: the
// player's own names (`account_names`, `save_names`), the account's content
// level (`content_level`, `set_content_level`), a character's room picture
// (`character_room`) and her new name (`rename_character`). The account
// service owns the truth; the saves update the verified account with what
// the service accepted, and a new level fetches the catalogue again and takes
// the shown character away when the account keeps no current one at that
// level.
//
// `account_names` runs in place on the main thread; the rest are tasks on
// the shared runtime that hold a lock only to copy or write, never across a
// request. Two saves in flight both reach the service; the last to finish
// is what the account holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "account/account_record.h"
#include "base/async.h"
#include "base/result.h"
#include "commands/call.h"

namespace tulv::onboarding::profile {

inline constexpr std::string_view kNoBasics = "还没有填过入门资料。";
inline constexpr std::string_view kContentLevelPath = "/api/account/content-level";
inline constexpr std::size_t kRoomLimit = 16'777'216;

// {nickname, familyName}: the nickname only when the basics are complete,
// each the empty text when there is none.
nlohmann::json names_of(const account::Account& account);

Result<nlohmann::json> account_names(const commands::Call& call);
Task<Result<nlohmann::json>> save_names(commands::Call call, std::string nickname, std::string family_name);
Task<Result<nlohmann::json>> content_level(commands::Call call);
Task<Result<nlohmann::json>> set_content_level(commands::Call call, std::uint8_t level);
// The room's local address, or null for a character without a room.
Task<Result<nlohmann::json>> character_room(commands::Call call, std::string character);
Task<Result<>> rename_character(commands::Call call, std::string character, std::string name);

}  // namespace tulv::onboarding::profile
