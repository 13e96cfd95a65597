// The lost-session check: when a request made while signed in is answered
// 401 (no signature code) or 403 "account_revoked", the gateway reports it
// and one check at a time re-verifies the saved sign-in. A rejected session
// removes the saved sign-in and restarts the program, which then comes back
// at the login window. When the saved sign-in cannot be removed, a restart
// would meet it again and loop; the program then stays up signed out, keeps
// the rejection in memory and opens the login window instead.
//
// `start_session_check` may be called from any task and never waits.
#pragma once

#include <cstdint>
#include <string>

#include "base/async.h"

namespace tulv::account {
struct Context;
}

namespace tulv::account::session_check {

// Starts the check task; the gateway has already claimed its one-at-a-time
// flag, which the task gives back unless the session is lost.
void start_session_check(Context& ctx, std::uint16_t status, std::string code);

Task<void> session_check_task(Context& ctx, std::uint16_t status, std::string code);

// After a confirmed rejection whose clean-up has run: restarts when the saved
// sign-in is gone; otherwise marks the program signed out, keeps `message`
// and opens the login window. False when no restart was asked for.
Task<bool> restart_or_sign_out(Context& ctx, bool cleared, std::string message);

}  // namespace tulv::account::session_check
