// Launch at login for core tests: records every call, keeps the state an
// entry would have, and fails on demand. Like the real entry's file work, a
// call may not run on the main thread. Any thread.
#pragma once

#include <mutex>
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
    void fail_with(std::string error);
    void recover();

    // Every call in order, failed ones included.
    std::vector<bool> calls() const;
    // Whether an entry exists now.
    bool enabled() const;
    void set_enabled(bool enabled);

private:
    mutable std::mutex m_mutex;
    std::optional<std::string> m_error;
    std::vector<bool> m_calls;
    bool m_enabled = false;
};

}  // namespace tulv::testing
