// The start-up restore: once per process the saved sign-in is brought back.
// A missing, unreadable, expired or moved sign-in opens the login window.
// With a cached account that matches, the companion starts at once and the
// sign-in is verified behind it; otherwise the restore verifies first,
// quietly, and opens the login window only when the player is needed. An
// unreachable service is retried on a fixed schedule; the login window's
// `retry_restore` and `cancel_restore` wake or end the task through the
// Session. The progress is published as the Session's restore state.
//
// One task on the shared runtime; window operations hop to the main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "base/async.h"
#include "base/wake.h"

namespace tulv::account {
struct Context;
}

namespace tulv::account::restore {

// How the restore sleeps between attempts: the ticket wakes it early. The
// real one waits on the clock; tests pass their own and never wait.
using Sleep = std::function<Task<WaitEnd>(std::shared_ptr<WakeAll::Ticket> ticket,
                                          std::optional<std::chrono::milliseconds> limit)>;

// The delay before the next attempt after an unreachable service.
std::chrono::milliseconds optimistic_retry_delay(std::uint32_t attempt);
std::chrono::milliseconds retry_delay(std::uint32_t attempt);
inline constexpr std::chrono::milliseconds kQuietRetry{1'500};

// Started once by the background launcher; nothing awaits it. Does nothing
// when the start-up wired no saved sign-in.
void spawn_session_restore(Context& ctx);

Task<void> restore_session(Context& ctx, Sleep sleep);

}  // namespace tulv::account::restore
