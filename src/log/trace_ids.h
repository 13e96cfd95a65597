// The service's trace ids, by the request id the caller gave a request. The
// gateway records them from replies; the log writer adds them to the lines of
// that request. Process-wide, behind its own lock; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tulv::log::trace_ids {

inline constexpr std::size_t kCapacity = 256;

// True for 1 to 128 bytes of printable ASCII or tabs.
bool is_valid_trace_id(std::string_view trace_id);

// Replaces any pair of the same request id; drops the oldest at capacity.
// An invalid trace id leaves the table unchanged.
void record(std::string request_id, std::string trace_id);

std::optional<std::string> lookup(std::string_view request_id);

void clear_for_tests();

}  // namespace tulv::log::trace_ids
