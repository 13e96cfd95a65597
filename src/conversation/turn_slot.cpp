#include "conversation/turn_slot.h"

namespace tulv::conversation::turn_slot {

std::optional<PendingMessage> take_pending(TurnSlot& slot) {
    if (slot.pending.empty()) return std::nullopt;
    PendingMessage merged;
    bool first = true;
    for (auto& message : slot.pending) {
        if (!first) merged.text.push_back('\n');
        first = false;
        merged.text += message.text;
        if (message.delivery_id) merged.delivery_id = std::move(message.delivery_id);
    }
    slot.pending.clear();
    return merged;
}

}  // namespace tulv::conversation::turn_slot
