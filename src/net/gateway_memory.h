// What the send pipeline keeps from one request to the next for one
// application: the signing clock's offset from the service's clock and the
// session check's one-at-a-time flag. The application's service context
// holds one; every other context (a test's) holds its own, so nothing one
// leaves behind reaches another. Any thread.
#pragma once

#include <atomic>
#include <cstdint>

namespace tulv::net {

struct GatewayMemory {
    // Seconds added to the local Unix time when signing (service minus local).
    std::atomic<std::int64_t> signing_offset{0};
    // Taken when a session check is asked for; the check gives it back.
    std::atomic<bool> session_check_pending{false};
};

}  // namespace tulv::net
