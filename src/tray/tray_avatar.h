// The avatar task: downloads a character's avatar picture (https, or http on
// a loopback host; no credentials), makes the tray badge on the blocking
// pool, stores it (or the failure, so the URL is not tried again while the
// entry lasts) in the tray's icon cache and asks for a tray refresh.
// Started by the tray refresh for one URL at a time; nobody waits for it.
// Any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/async.h"
#include "log/logger.h"

namespace tulv::net {
class Client;
}
namespace tulv::os {
struct PictureCodec;
}

namespace tulv::tray {

struct TrayState;

// What the task uses, read when it starts.
struct TrayAvatarParts {
    // The character media client; none: nothing is downloaded.
    std::shared_ptr<net::Client> http;
    const os::PictureCodec& codec;
    Executor blocking;
    log::Logger logger;
    // None before the setup step: the result is not kept.
    TrayState* tray;
    // Asks for a tray refresh.
    std::function<void()> refresh;
};

inline constexpr std::size_t kAvatarBodyLimit = 4 * 1024 * 1024;
inline constexpr std::chrono::seconds kAvatarTimeout{30};

// The task; its outcome is the cache entry, a `tray_avatar_not_made` line
// on failure and the refresh it posts.
Task<void> refresh_tray_avatar(TrayAvatarParts parts, std::string url);

}  // namespace tulv::tray
