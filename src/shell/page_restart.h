// When a window's page loads again after its web process ended. Every
// window shares one web process, so one crash blanks them all; loading each
// page again brings them back. A page that takes its process down every time
// it loads must not spin, so a window reloads at most a few times a minute.
#pragma once

#include <chrono>
#include <deque>

namespace tulv::shell {

class PageRestarts {
public:
    static constexpr int kLimit = 3;
    static constexpr std::chrono::seconds kSpan{60};

    // Whether the page loads again after its process ended at `now`; counts
    // the restart when it does.
    bool allow(std::chrono::steady_clock::time_point now);

private:
    std::deque<std::chrono::steady_clock::time_point> m_recent;
};

}  // namespace tulv::shell
