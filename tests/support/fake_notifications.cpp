#include "support/fake_notifications.h"

namespace tulv::testing {

Result<> FakeNotifications::show(const shell::Notification& notification) {
    TRY(shell::check_notification(notification));
    if (m_error) return fail(*m_error);
    m_shown.push_back(notification);
    return {};
}

}  // namespace tulv::testing
