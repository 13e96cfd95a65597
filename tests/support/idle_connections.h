// Idle connections to a loopback port, as a local program flooding a server
// holds them: connected, sending nothing, reading what comes. The test sees
// from its own end which of them the server closed. Main thread of a test.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tulv::testing {

class IdleConnections {
public:
    // Opens `count` connections to 127.0.0.1:<port>, one after the other;
    // `opened()` says how many connected.
    IdleConnections(std::uint16_t port, std::size_t count);
    ~IdleConnections();
    IdleConnections(const IdleConnections&) = delete;
    IdleConnections& operator=(const IdleConnections&) = delete;

    std::size_t opened() const { return m_fds.size(); }
    // Whether the server closed the i-th connection (end of stream or a
    // reset), as far as this end has seen.
    bool closed(std::size_t i) const { return m_closed.at(i); }
    std::size_t closed_count() const;
    // Reads what arrived without waiting longer than `limit`; the number
    // closed by then.
    std::size_t poll(std::chrono::milliseconds limit);
    // Waits until the server closed the first `count` of them (all when
    // none is given), or `limit` passes; the number closed.
    std::size_t wait_closed(std::chrono::milliseconds limit, std::size_t count = SIZE_MAX);

private:
    std::vector<int> m_fds;
    std::vector<bool> m_closed;
};

}  // namespace tulv::testing
