// Launch at login for core tests: records every call, keeps the state an
// entry would have, and fails on demand.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "os/autostart.h"

namespace tulv::testing {

class FakeLaunchAtLogin final : public os::LaunchAtLogin {
public:
    // Records the call; when told to fail, answers the text and leaves the
    // state as it was.
    Result<> apply_launch_at_startup(bool enable) override;

    // Every later call fails with this text until `recover`.
    void fail_with(std::string error) { m_error = std::move(error); }
    void recover() { m_error.reset(); }

    // Every call in order, failed ones included.
    const std::vector<bool>& calls() const { return m_calls; }
    // Whether an entry exists now.
    bool enabled() const { return m_enabled; }
    void set_enabled(bool enabled) { m_enabled = enabled; }

private:
    std::optional<std::string> m_error;
    std::vector<bool> m_calls;
    bool m_enabled = false;
};

}  // namespace tulv::testing
