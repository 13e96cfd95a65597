#include "conversation/delivery.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

namespace tulv::conversation::delivery {

bool is_final(DeliveryState state) {
    return state == DeliveryState::played || state == DeliveryState::failed || state == DeliveryState::cancelled;
}

bool change_allowed(DeliveryState from, DeliveryState to) {
    using S = DeliveryState;
    switch (from) {
        case S::queued:
            return to == S::queued || to == S::generating || to == S::played || to == S::failed || to == S::cancelled;
        case S::generating: return to == S::ready || to == S::failed || to == S::cancelled;
        case S::ready: return to == S::playing || to == S::played || to == S::failed || to == S::cancelled;
        case S::playing: return to == S::played || to == S::failed || to == S::cancelled;
        case S::played:
        case S::failed:
        case S::cancelled: return false;
    }
    return false;
}

std::optional<std::string_view> diagnostic_stage(DeliveryState to, std::optional<std::string_view> reason) {
    using S = DeliveryState;
    switch (to) {
        case S::generating: return "generation";
        case S::playing:
        case S::played: return "playback";
        case S::failed:
            if (reason == std::optional<std::string_view>("playback_failed")) return "playback";
            return std::nullopt;
        case S::cancelled:
            if (reason == std::optional<std::string_view>("observation_expired")) return "expired";
            return "cancelled";
        case S::queued:
        case S::ready: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string_view> diagnostic_reason(std::optional<std::string_view> reason) {
    static constexpr std::array<std::string_view, 6> kPassed = {
        "user_interrupted",    "new_user_input",
        "observation_expired", "observation_stopped",
        "mode_config_or_character_changed", "earlier_segment_failed"};
    if (!reason) return std::nullopt;
    for (const auto passed : kPassed)
        if (*reason == passed) return passed;
    return std::nullopt;
}

void append_record(std::vector<DeliveryRecord>& records, DeliveryRecord record) {
    while (records.size() > kKeptRecords) {
        const auto oldest_finished =
            std::find_if(records.begin(), records.end(), [](const DeliveryRecord& r) { return is_final(r.state); });
        if (oldest_finished == records.end()) break;
        records.erase(oldest_finished);
    }
    records.push_back(std::move(record));
}

nlohmann::json write_record(const DeliveryRecord& record) {
    return nlohmann::json{{"id", record.id},
                          {"source", conversation::write_reply_source(record.source)},
                          {"text", record.text},
                          {"state", conversation::write_delivery_state(record.state)},
                          {"reason", record.reason ? nlohmann::json(*record.reason) : nlohmann::json(nullptr)}};
}

}  // namespace tulv::conversation::delivery
