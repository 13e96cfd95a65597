#include "shell/page_restart.h"

namespace tulv::shell {

bool PageRestarts::allow(std::chrono::steady_clock::time_point now) {
    while (!m_recent.empty() && now - m_recent.front() >= kSpan) m_recent.pop_front();
    if (static_cast<int>(m_recent.size()) >= kLimit) return false;
    m_recent.push_back(now);
    return true;
}

}  // namespace tulv::shell
