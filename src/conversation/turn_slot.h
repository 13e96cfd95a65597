// The turn slot: at most one conversation turn runs at a time, and chat
// messages that arrive meanwhile wait here (at most five) to be sent together
// as the next turn. It also keeps the turn whose replies were routed last,
// which the said report settles. The slot is a plain record behind its own
// lock in the application object (lock order: reply queue, turn slot,
// companion state); the turn counter beside it is an atomic that every start
// and every clearing advances, so a running turn can tell it is stale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "base/runtime.h"
#include "conversation/delivery_records.h"

namespace tulv::conversation::turn_slot {

inline constexpr std::size_t kPendingLimit = 5;

struct PendingMessage {
    std::string text;
    std::optional<std::string> delivery_id;
    bool operator==(const PendingMessage&) const = default;
};

// The turn whose replies were routed last.
struct LastRouted {
    std::string request_id;
    std::string character_id;
    std::vector<std::string> options;
    std::uint64_t number = 0;
};

// The running turn's task, number and trigger; no trigger means no turn runs.
struct RunningTurn {
    TaskHandle task;
    std::uint64_t number = 0;
    std::optional<conversation::ReplyTrigger> trigger;
};

struct TurnSlot {
    std::deque<PendingMessage> pending;
    std::optional<LastRouted> last_routed;
    RunningTurn running;
};

// Empties `pending`: the texts joined by LF in queue order, with the delivery
// id of the last message that had one; nothing when none waited.
std::optional<PendingMessage> take_pending(TurnSlot& slot);

}  // namespace tulv::conversation::turn_slot
