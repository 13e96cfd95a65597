// The character's reactions and actions at run time. Both end in the same
// place: a clip id in the state's pending action, published, which the
// ambient machinery plays once before returning to an idle.
//
// `play_reaction` turns a trigger ("double_click", "listening", ...) into a
// reaction: a clip drawn among her reactions for it, held back while its
// cooldown runs, and an on-screen effect announced as `reaction-played`.
// `start_action` sets the pending action when she is free to act.
//
// Any thread; never while holding the companion state's lock. Each lock is
// taken and released in turn.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tulv::characters {
struct Context;
}

namespace tulv::characters::actions {

inline constexpr std::string_view kReactionPlayedEvent = "reaction-played";

// Every outcome is a log line or nothing: no character or media of hers, no
// clip and no effect, a running cooldown, a clip pending or she cannot act.
void play_reaction(characters::Context& ctx, std::string_view trigger, const nlohmann::json& detail);

// Sets the pending action to `media_id` when she can act; the state is
// settled and published either way. "她正在说话，或不在桌面上。" when she
// could not.
Result<> start_action(characters::Context& ctx, const std::string& media_id);

}  // namespace tulv::characters::actions
