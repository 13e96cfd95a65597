// The one routine that turns a verified account into a running companion,
// for a fresh sign-in and the start-up restore alike: the account is cached
// on disk and put into the core's slot, the session identity is set and the
// Session marked signed in (from then on the invoke gate admits every
// command), then the first window's start job runs. A failed start undoes the
// marks. Also the closing of the login window after a start: the page is told
// to leave and given 1.5 s to play its animation.
//
// Tasks on the shared runtime; window operations hop to the main thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>

#include "account/saved_sign_in.h"
#include "account/verified_account.h"
#include "base/async.h"
#include "base/result.h"

namespace tulv::account {
struct Context;
}

namespace tulv::account::companion {

inline constexpr std::string_view kLoginLeaveEvent = "login-leave";
inline constexpr std::chrono::milliseconds kLeaveLimit{1'500};
// The start job ended without an answer.
inline constexpr std::string_view kStartCrashed = "启动陪伴失败，请关闭应用后重试。";

// Writes `work/cache/account.json`; failures are ignored.
void save_account_cache(const Account& account, const std::filesystem::path& root);

// Replaces the core's verified account; "账号资料状态异常。" when its lock is
// poisoned (the given account is dropped).
Result<> store_verified_account(VerifiedAccount& slot, std::optional<Account> account);

// Blocking file I/O runs on the pool; yields nothing or the failing step's text.
Task<Result<>> start_companion(Context& ctx, Account account, Credentials credentials);

// Tells the login page to leave, waits for its `login_left` (at most 1.5 s)
// and closes the window; returns at once when there is none.
Task<void> close_login_window(Context& ctx);

}  // namespace tulv::account::companion
