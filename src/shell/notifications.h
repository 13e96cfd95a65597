// System notifications: a title and a body shown by the desktop's
// notification server.
//
// The title is plain text. The body is plain text too: where the server reads
// markup in bodies, the implementation escapes it, so "<b>" or "&" written by
// a page or a friend's file name shows as typed.
//
// Threads: `show` runs on the GTK main thread. It never waits long: with no
// notification server, or one that does not answer within a short deadline,
// it returns an error text.
#pragma once

#include <string>

#include "base/result.h"

namespace tulv::shell {

struct Notification {
    std::string title;
    std::string body;
};

// The texts cross D-Bus as C strings: they must be valid UTF-8 without NUL
// characters, and the title must not be empty.
Result<> check_notification(const Notification& notification);

// The role the core sees: a notification shown for it (main thread); the
// error is the notification service's text.
class Notifier {
public:
    virtual ~Notifier() = default;
    virtual Result<> notify(const Notification& notification) = 0;
};

class Notifications {
public:
    virtual ~Notifications() = default;
    virtual Result<> show(const Notification& notification) = 0;
};

}  // namespace tulv::shell
