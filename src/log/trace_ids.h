// The service's trace ids, by the request id the caller gave a request. The
// gateway records them from replies; the log writer adds them to the lines of
// that request. Each logger holds its own table (its copies share it), behind
// its own lock; any thread.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/guarded.h"

namespace tulv::log {

// True for 1 to 128 bytes of printable ASCII or tabs.
bool is_valid_trace_id(std::string_view trace_id);

class TraceIds {
public:
    static constexpr std::size_t kCapacity = 256;

    // Replaces any pair of the same request id; drops the oldest at capacity.
    // An invalid trace id leaves the table unchanged.
    void record(std::string request_id, std::string trace_id);

    std::optional<std::string> lookup(std::string_view request_id) const;

private:
    mutable Guarded<std::deque<std::pair<std::string, std::string>>> m_table;
};

}  // namespace tulv::log
