// The records the gateway sends this computer and how they are read: the run
// a beat reply assigns (`Assigned` inside `Beat`), the answer to a run report
// (`Report`) and a one-off call (`Call`). Every reader takes a JSON value the
// strict reader produced and refuses a wrong type, a missing required key or a
// number out of range; keys it does not know are ignored. Run and call ids go
// into URL paths unescaped, so only 1 to 128 characters of A-Z, a-z, 0-9, "_"
// and "-" pass. Pure; any thread.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tulv::agent {

inline constexpr std::size_t kGatewayIdLimit = 128;

// 1 to 128 ASCII letters, digits, "_" and "-".
bool is_gateway_id(std::string_view id);

struct Assigned {
    std::string id;
    std::int64_t attempt = 0;
    std::string title;
    std::optional<std::string> folder;
    std::string prompt;
    std::optional<std::string> resume;
    std::string agent;
    std::optional<std::string> token;
    bool operator==(const Assigned&) const = default;
};

// The run of a beat reply (none when `run` is null or absent), or why the
// reply cannot be read.
Result<std::optional<Assigned>> read_beat(const nlohmann::json& reply);

struct Report {
    std::uint64_t offset = 0;
    bool stop = false;
    bool operator==(const Report&) const = default;
};

// The reply to a run report: an object, or the array [offset, stop].
Result<Report> read_report(const nlohmann::json& reply);

struct Call {
    std::string id;
    std::string command;
    // The command's input; null when absent.
    std::string input_json = "null";
    std::optional<std::uint64_t> timeout_seconds;
    bool operator==(const Call&) const = default;
};

// The data of a `call` event, as text: one JSON object, a key given twice
// refused.
Result<Call> read_call(std::string_view data);

// The time limit of a call in whole seconds: 10 for none or 0, at most 120.
std::uint64_t call_time_limit(std::optional<std::uint64_t> asked);

}  // namespace tulv::agent
