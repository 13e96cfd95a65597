// The command `select_character`: the player's choice of companion, saved at
// the account service (with a name for her, a bond and the player's
// nickname when given), then kept in the verified account, the catalogue
// refreshed, the choice counted and the character shown. With `entrance` the
// pet first hides its character for the entrance, which runs once she is
// shown; a choice that fails after that hold gives the pet its character
// back. Any window may call it once signed in. A task on the shared runtime;
// no lock is held across a wait.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/async.h"
#include "base/result.h"
#include "commands/args.h"
#include "commands/call.h"

namespace tulv::characters::select {

inline constexpr std::string_view kSavePath = "/api/account/character";
inline constexpr std::size_t kSavedLimit = 4'096;

inline constexpr std::string_view kSaveTimedOut = "保存当前人物超时，人物尚未切换。";
inline constexpr std::string_view kSaveUnreachable = "无法连接账号服务，人物尚未切换。";
inline constexpr std::string_view kSaveUnconfirmed = "当前人物没有得到账号服务确认。";
inline constexpr std::string_view kSavedInvalid = "账号服务返回了无效的当前人物。";
inline constexpr std::string_view kSavedOther = "账号服务保存的当前人物与本次选择不一致。";
inline constexpr std::string_view kSignInExpired = "账号登录已过期，请重新登录。";
inline constexpr std::string_view kCharacterGone = "所选人物已经不在了，请重新选择。";

// What the player chose, its texts trimmed.
struct Choice {
    std::string character_id;
    std::optional<std::string> name;
    std::optional<std::string> bond;  // "friend" or "romance"
    std::optional<std::string> nickname;
};

// The request body: `characterId`, then `name`, `bond`, `nickname` when given.
std::string save_body(const Choice& choice);

// The service's answer to the save, by status and body: nothing when it
// saved `character_id`, else the sentence.
Result<> read_save_answer(unsigned status, std::string_view body, std::string_view character_id);

Task<Result<>> select_character(commands::Call call, std::string character_id,
                                std::optional<commands::JsonObject> entrance, std::optional<std::string> name,
                                std::optional<std::string> bond, std::optional<std::string> nickname);

}  // namespace tulv::characters::select
