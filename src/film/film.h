// The film window beside the character: the one record of what it shows
// (the showing key: a moment's id, or "chat-media:" and a media id), the open
// that replaces any earlier film window by a new one, its placement beside
// the character's box (also each time the pet window moves), and the close
// that every caller may use at any time.
//
// The key is what the media routes ask before they serve a byte: after a
// close it is none at once, so the old page gets nothing more even while its
// window still takes a moment to go.
//
// Threads: `close_film` and `film_is_showing` from any thread (the window
// itself is closed on the main thread); `place_film_window` on the main
// thread; `open_film_window` in a task on the shared runtime.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/async.h"
#include "base/async_lock.h"
#include "base/guarded.h"
#include "base/result.h"
#include "characters/character_box.h"
#include "pet/dock_geometry.h"
#include "shell/windows.h"

namespace tulv::film {
struct Context;
}

namespace tulv::film {

inline constexpr std::string_view kFilmLabel = "film";
inline constexpr std::string_view kStateBroken = "状态异常。";
inline constexpr std::string_view kCharacterAway = "人物不在桌面上，无法打开画面。";
inline constexpr std::string_view kStillClosing = "上一个画面还在收起，请稍后再点。";
inline constexpr std::string_view kShowingBroken = "画面状态异常。";
inline constexpr std::string_view kFilmOnly = "只有时光的画面能收起自己。";
inline constexpr std::string_view kChatMediaKey = "chat-media:";

// How long an open waits for the old window to go: this many looks, this far
// apart (at most 1.5 s of waiting).
inline constexpr int kCloseLooks = 100;
inline constexpr std::chrono::milliseconds kCloseLookGap{15};

// The film's managed state, made once with the application.
// The largest video the cache downloads.
inline constexpr std::uint64_t kVideoLimit = 167'772'160;

struct Film {
    explicit Film(Executor executor) : open_lock(executor), cache_lock(executor) {}

    Guarded<std::optional<std::string>> showing;
    // One open at a time, from its close of the old window to its new
    // window shown (or its failure).
    AsyncLock open_lock;
    // One download into the cache at a time, whatever the item.
    AsyncLock cache_lock;
    // A test's videos need not be 160 MiB to pass it.
    std::uint64_t video_limit = kVideoLimit;
};

// The film's place and size in physical pixels beside the character's box,
// inside the work area when there is one, and past the shown chat window
// `chat` when it would stand over it (see the .cpp for the rules).
struct Placement {
    shell::PhysicalPosition position;
    shell::PhysicalSize size;
    bool operator==(const Placement&) const = default;
};
Placement film_placement(const characters::BoxF& character, double scale,
                         const std::optional<characters::BoxF>& work_area,
                         const std::optional<characters::BoxF>& chat = std::nullopt);

// True when the film window shows (or is being made for) exactly this key.
// A broken lock answers false.
bool film_is_showing(film::Context& ctx, std::string_view key);

// Forgets what the film shows and asks the shell to close its window; a
// refusal is logged as `film_close_failed`. Never fails, never waits.
void close_film(film::Context& ctx);

// Main thread. Sizes and places the film window beside the character (and
// past the shown chat); does nothing without a pet window or without a film
// window. `chat_moved_to` is where the chat was just asked to stand: the
// window's own place may still read the old one until the window manager
// has moved it.
Result<> place_film_window(film::Context& ctx, std::optional<characters::BoxF> chat_moved_to = std::nullopt);

// The window's fixed settings with its page.
shell::WindowOptions film_window(std::string url);

// Closes any film window and shows a new one for this item beside the
// character: `key` is what the media routes will serve, `url_base` the page
// without its volume value (ending in "&volume="), `event` and `data` the
// log line written once it shows. The calling window must be the pet, game
// or chat window.
Task<Result<>> open_film_window(film::Context& ctx, std::string caller, std::string key, std::string url_base,
                                std::string event, nlohmann::json data);

}  // namespace tulv::film
