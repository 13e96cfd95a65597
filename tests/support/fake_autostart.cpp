#include "support/fake_autostart.h"

#include "base/threads.h"

namespace tulv::testing {

Result<> FakeLaunchAtLogin::apply_launch_at_startup(bool enable) {
    threads::assert_may_block("applying launch at login");
    std::lock_guard lock(m_mutex);
    m_calls.push_back(enable);
    if (m_error) return fail(*m_error);
    m_enabled = enable;
    return {};
}

void FakeLaunchAtLogin::fail_with(std::string error) {
    std::lock_guard lock(m_mutex);
    m_error = std::move(error);
}

void FakeLaunchAtLogin::recover() {
    std::lock_guard lock(m_mutex);
    m_error.reset();
}

std::vector<bool> FakeLaunchAtLogin::calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
}

bool FakeLaunchAtLogin::enabled() const {
    std::lock_guard lock(m_mutex);
    return m_enabled;
}

void FakeLaunchAtLogin::set_enabled(bool enabled) {
    std::lock_guard lock(m_mutex);
    m_enabled = enabled;
}

}  // namespace tulv::testing
