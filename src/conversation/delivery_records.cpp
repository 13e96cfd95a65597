#include "conversation/delivery_records.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace tulv::conversation {

std::string_view delivery_state_text(DeliveryState state) {
    switch (state) {
        case DeliveryState::queued: return "queued";
        case DeliveryState::generating: return "generating";
        case DeliveryState::ready: return "ready";
        case DeliveryState::playing: return "playing";
        case DeliveryState::played: return "played";
        case DeliveryState::failed: return "failed";
        case DeliveryState::cancelled: return "cancelled";
    }
    return "queued";
}

std::string_view reply_trigger_text(ReplyTrigger trigger) {
    switch (trigger) {
        case ReplyTrigger::user: return "user";
        case ReplyTrigger::arrival: return "arrival";
        case ReplyTrigger::summon: return "summon";
        case ReplyTrigger::outreach: return "outreach";
        case ReplyTrigger::friend_file: return "friend_file";
    }
    return "user";
}

nlohmann::json write_delivery_state(DeliveryState state) { return delivery_state_text(state); }

nlohmann::json write_reply_trigger(ReplyTrigger trigger) { return reply_trigger_text(trigger); }

nlohmann::json write_reply_source(const ReplySource& source) {
    nlohmann::json out = nlohmann::json::object();
    out["character_id"] = source.character_id;
    out["exchange_id"] = source.exchange_id;
    out["trigger"] = write_reply_trigger(source.trigger);
    out["expires_at_ms"] = source.expires_at_ms && std::isfinite(*source.expires_at_ms)
                               ? nlohmann::json(*source.expires_at_ms)
                               : nlohmann::json(nullptr);
    return out;
}

}  // namespace tulv::conversation
