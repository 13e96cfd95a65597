#include "support/fake_autostart.h"

namespace tulv::testing {

Result<> FakeLaunchAtLogin::apply_launch_at_startup(bool enable) {
    m_calls.push_back(enable);
    if (m_error) return fail(*m_error);
    m_enabled = enable;
    return {};
}

}  // namespace tulv::testing
