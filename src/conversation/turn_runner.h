// Opening and running conversation turns. At most one turn runs at a time:
// `update_companion_state` starts a turn, queues a chat message behind a
// running chat turn (at most five wait), or refuses. The turn task merges the
// messages that arrived during its first 300 ms, announces itself with
// `turn-opened`, builds its request, reads the service's answer and hands the
// line to the reply router; a failure is logged and shown in the chat as a
// system line. Its last step hands the slot to the messages that waited.
// Any thread; turn tasks run on the shared runtime.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/async.h"
#include "conversation/turn_opener.h"

namespace tulv::conversation {
struct Context;
}

namespace tulv::conversation::turn_runner {

inline constexpr std::string_view kBusy = "还有几条没回完，这条先没收，等一下再发。";

// Starts or queues a turn for the opener: true when it did, false when it
// was refused (no character chosen, five messages already waiting, a turn
// that is not the player's while another runs, or a broken slot).
bool update_companion_state(Context& ctx, turn_opener::TurnOpener opener);

// The task of one turn; spawned by the slot, never called directly.
Task<void> run_turn(Context* ctx, std::string character_id, turn_opener::TurnOpener opener, std::uint64_t number);

// Emits a system line to the chat: {"role": "system", "text"}.
void emit_system_line(Context& ctx, std::string_view text);

}  // namespace tulv::conversation::turn_runner
