// The avatar task: downloads a character's avatar picture (https, or http on
// a loopback host; no credentials), makes the tray badge on the blocking
// pool, stores it (or the failure, so the URL is not tried again while the
// entry lasts) in the tray's icon cache and asks for a tray refresh.
// Started by the tray refresh for one URL at a time; nobody waits for it.
// Any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "base/async.h"

namespace tulv::tray {

struct Context;

inline constexpr std::size_t kAvatarBodyLimit = 4 * 1024 * 1024;
inline constexpr std::chrono::seconds kAvatarTimeout{30};

// The task; its outcome is the cache entry (none kept before the setup
// step), a `tray_avatar_not_made` line on failure and the refresh it posts.
Task<void> refresh_tray_avatar(const Context& ctx, std::string url);

// Starts the task for one URL on the runtime; nobody waits for it.
void start_tray_avatar(const Context& ctx, std::string url);

}  // namespace tulv::tray
