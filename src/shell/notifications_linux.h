// System notifications through libnotify on the session bus. Main thread only.
#pragma once

#include <chrono>
#include <memory>

#include "shell/notifications.h"

namespace tulv::shell {

struct LinuxNotificationOptions {
    // How long `show` waits for the server to answer its first question
    // (its capabilities) before giving up, so a missing or hung server is
    // reported within this time instead of blocking the main thread.
    std::chrono::milliseconds server_deadline{2000};
};

// Never fails for want of a server: that is reported by `show`, so a server
// that starts later is used.
std::unique_ptr<Notifications> create_linux_notifications(LinuxNotificationOptions options = {});

// The shell's notification role. The notification server is looked up at
// the first notification: most runs show none.
class LinuxNotifier : public virtual Notifier {
public:
    Result<> notify(const Notification& notification) override;

private:
    std::unique_ptr<Notifications> m_notifications;
};

}  // namespace tulv::shell
