// Notifications for core tests: records what was shown and fails on demand.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shell/notifications.h"

namespace tulv::testing {

class FakeNotifications final : public shell::Notifications {
public:
    // Checks the texts as the real facility does, then records them.
    Result<> show(const shell::Notification& notification) override;

    // Every later `show` fails with this text until `recover`.
    void fail_with(std::string error) { m_error = std::move(error); }
    void recover() { m_error.reset(); }

    const std::vector<shell::Notification>& shown() const { return m_shown; }

private:
    std::optional<std::string> m_error;
    std::vector<shell::Notification> m_shown;
};

}  // namespace tulv::testing
