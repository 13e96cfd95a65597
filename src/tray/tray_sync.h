// The tray refresh: brings the tray icon in line with the rest of the
// program. Anyone asks for one (`post_tray_sync`), from any thread (after
// each publication of the companion state, a settings save, a locale change,
// an avatar made, and forced after each tray action); the refresh itself runs
// later on the main thread, which alone touches the tray, and nobody waits
// for it.
//
// A refresh has two phases. The first sets the tooltip (the current
// character's name, else "Tulv") and the image (her round avatar badge,
// faded while she is hidden or quiet, else the application's icon); its
// failures are logged as `tray_avatar_failed` and never stop the second,
// which builds the menu once and then keeps its texts and marks in line with
// a `TrayView`. An unforced refresh skips the menu while the view is
// unchanged and sets the tooltip and image only when they differ from what
// it set last, so running one after every state change stays cheap.
//
// The catalogue file and the avatar download are never read on the main
// thread: a refresh that needs them starts a background look-up or avatar
// task, which stores its result in the icon cache and asks for another
// refresh.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "tray/tray_view.h"
#include "base/guarded.h"
#include "base/result.h"
#include "shell/tray.h"

namespace tulv::tray {

struct Context;

// The icon's id on the desktop's tray.
inline constexpr std::string_view kTrayId = "tulv";

enum class TrayRefresh : std::uint8_t { unforced, forced };

inline constexpr std::string_view kTrayMissing = "托盘不存在。";
inline constexpr std::string_view kTrayBroken = "托盘状态异常。";

// The current character as the catalogue gave her.
struct TrayCharacter {
    std::string id;
    std::string name;
    std::optional<std::string> avatar_url;
};

// What the image last set on the icon was made from.
struct AppliedIcon {
    std::optional<std::string> avatar_url;
    bool dimmed = false;
    bool operator==(const AppliedIcon&) const = default;
};

// A made avatar badge (64 × 64 RGBA, straight alpha), shared read-only; null
// marks an avatar that could not be made.
using TrayAvatar = std::shared_ptr<const shell::TrayImage>;

inline constexpr std::size_t kAvatarCacheLimit = 32;

struct TrayIconCache {
    std::optional<std::string> wanted_avatar_url;
    // The avatar whose task runs and has not reported yet.
    std::optional<std::string> requested_avatar_url;
    std::optional<std::string> tooltip;
    std::optional<TrayCharacter> shown_character;
    std::optional<AppliedIcon> applied_icon;
    std::map<std::string, TrayAvatar, std::less<>> avatars;
    // The character whose catalogue look-up runs.
    std::optional<std::string> lookup_id;
};

// The tray's state, made empty by the setup step before the icon. The view
// lock is held through the menu phase; the icon lock only briefly (the
// avatar task takes it from the runtime).
struct TrayState {
    // Raised by the setup step just before it makes the icon; until then
    // no refresh runs and nothing is kept for one.
    std::atomic<bool> icon_up{false};
    // The view the menu last showed completely.
    Guarded<std::optional<TrayView>> last_view;
    // Whether the real menu replaced the provisional one; under the view lock.
    bool menu_built = false;
    Guarded<TrayIconCache> icon;
    // An installed update waits for a restart. Nothing installs updates on
    // this platform, so it never sets there.
    std::atomic<bool> update_waiting{false};
    // Tray actions finished so far. Each has queued its forced refresh
    // before it counts, so whoever sees the count grow and then runs the
    // main loop's queue sees that refresh done (the tests wait on it).
    std::atomic<std::uint64_t> actions_finished{0};
};

// The refresh; main thread only. Nothing before the setup step or before a
// locale is chosen. Errors of the menu phase are returned.
Result<> sync_tray(const Context& ctx, TrayRefresh refresh);

// The refresh as the main loop runs it: a failure is logged as
// `tray_sync_failed`.
void sync_tray_logged(const Context& ctx, TrayRefresh refresh);

// Queues one refresh onto the main thread and returns at once; any thread.
void post_tray_sync(const Context& ctx, TrayRefresh refresh = TrayRefresh::unforced);

// Stores a made avatar (or its failure) in the cache, keeping the cache at
// most kAvatarCacheLimit entries, and clears the request when it was this
// URL's. Any thread.
void store_tray_avatar(TrayState& state, const std::string& url, TrayAvatar avatar);

}  // namespace tulv::tray
