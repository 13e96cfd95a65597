// The verified-account slot: the one Account the program works with while the
// companion runs, empty at start. The application core embeds it; the
// companion start fills and empties it as a whole, profile saves change
// members in place under the same lock. Any thread; the lock is held only for
// a copy or an assignment.
#pragma once

#include <optional>
#include <string_view>

#include "account/account_record.h"
#include "base/guarded.h"
#include "base/result.h"

namespace tulv::account {

inline constexpr std::string_view kProfileStateBroken = "账号资料状态异常。";
inline constexpr std::string_view kNoVerifiedProfile = "尚未取得已验证的账号资料。";

struct VerifiedAccount {
    Guarded<std::optional<Account>> slot;
};

// A copy of the held account, or "账号资料状态异常。" (lock poisoned) or
// "尚未取得已验证的账号资料。" (empty).
Result<Account> verified_profile(VerifiedAccount& verified);

}  // namespace tulv::account
