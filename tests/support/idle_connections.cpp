#include "support/idle_connections.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "support/loopback_browser.h"

namespace tulv::testing {
namespace {

// Reads what is there; true when the server ended the connection.
bool ended(int fd) {
    char buffer[4096];
    for (;;) {
        const auto n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0) return true;
        if (n < 0) return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
    }
}

}  // namespace

IdleConnections::IdleConnections(std::uint16_t port, std::size_t count) {
    m_fds.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const int fd = connect_loopback(port);
        if (fd < 0) break;
        m_fds.push_back(fd);
    }
    m_closed.assign(m_fds.size(), false);
}

IdleConnections::~IdleConnections() {
    for (int fd : m_fds) ::close(fd);
}

std::size_t IdleConnections::closed_count() const { return static_cast<std::size_t>(std::ranges::count(m_closed, true)); }

std::size_t IdleConnections::poll(std::chrono::milliseconds limit) {
    std::vector<pollfd> waiting;
    std::vector<std::size_t> index;
    for (std::size_t i = 0; i < m_fds.size(); ++i) {
        if (m_closed[i]) continue;
        waiting.push_back({m_fds[i], POLLIN, 0});
        index.push_back(i);
    }
    if (waiting.empty()) return closed_count();
    if (::poll(waiting.data(), waiting.size(), static_cast<int>(limit.count())) > 0) {
        for (std::size_t k = 0; k < waiting.size(); ++k)
            if (waiting[k].revents != 0 && ended(waiting[k].fd)) m_closed[index[k]] = true;
    }
    return closed_count();
}

std::size_t IdleConnections::wait_closed(std::chrono::milliseconds limit, std::size_t count) {
    count = std::min(count, m_fds.size());
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        poll(std::max(left, std::chrono::milliseconds(0)));
        if (std::all_of(m_closed.begin(), m_closed.begin() + static_cast<std::ptrdiff_t>(count), [](bool c) { return c; }) ||
            left.count() <= 0)
            return closed_count();
    }
}

}  // namespace tulv::testing
