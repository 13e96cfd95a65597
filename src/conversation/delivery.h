// The delivery record of every line the character is to perform, and the
// rules of its state machine: which changes are allowed, which states are
// final, what the delivery diagnostics are told, and how the ring of records
// is trimmed. The one operation that changes a record under its lock is
// `Replies::report_delivery_state`. Pure; any thread.
#pragma once

#include <cstddef>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conversation/delivery_records.h"

namespace tulv::conversation::delivery {

using conversation::DeliveryState;
using conversation::ReplySource;

// The ring keeps at least this many records before a new one is appended.
inline constexpr std::size_t kKeptRecords = 95;

struct DeliveryRecord {
    std::string id;
    ReplySource source;
    std::string text;
    DeliveryState state = DeliveryState::queued;
    std::optional<std::string> reason;
};

bool is_final(DeliveryState state);
bool change_allowed(DeliveryState from, DeliveryState to);

// The diagnostics stage of a change to `to` with this reason.
std::optional<std::string_view> diagnostic_stage(DeliveryState to, std::optional<std::string_view> reason);
// The reason as the diagnostics receive it: only the reasons of cancellations.
std::optional<std::string_view> diagnostic_reason(std::optional<std::string_view> reason);

// Removes the oldest finished records while more than 95 are kept, then
// appends the new one. Records still under way are never removed.
void append_record(std::vector<DeliveryRecord>& records, DeliveryRecord record);

// {"id", "reason", "source", "state", "text"}.
nlohmann::json write_record(const DeliveryRecord& record);

}  // namespace tulv::conversation::delivery
