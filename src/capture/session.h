// A capture from start to end: grab every display, store the session, open
// one borderless full-screen capture window per display over it, and close
// them all again: on cancel, after an output, when the windows are not all
// ready in time, or when the start fails half-way.
//
// One capture at a time: `AppCore::capture_in_progress` is set by one atomic
// exchange at the start and cleared by `close_capture_window` only, so a
// second start while one runs changes nothing.
//
// The player's own capture (tray, shortcut) is the player's act: on X11 it
// needs no recorded consent, so no permission is asked here. Consent gates
// only the pictures taken without the player's act (outreach, calls).
//
// Threads: `take_screen_capture` is a task on the shared runtime (the grab on
// the blocking pool, the windows on the main thread); `close_capture_window`
// and `finish_capture_session` from any thread (window work goes to the main
// thread; on it, it runs at once).
#pragma once

#include <cstdint>
#include <string_view>

#include "base/async.h"

namespace tulv::capture {
struct Context;
}

namespace tulv::capture {

inline constexpr std::string_view kNoDisplays = "没有可以截的显示器。";
inline constexpr std::string_view kGrabFailed = "截屏失败：";
inline constexpr std::string_view kWindowFailed = "无法建截图窗口：";
inline constexpr std::string_view kPlaceFailed = "无法摆放截图窗口：";

// Numbered as the tray's capture items.
enum class CaptureMode : std::uint8_t { area = 0, full = 1, last = 2 };

// Failures are logged (`capture_failed`), never returned.
Task<void> take_screen_capture(capture::Context& ctx, CaptureMode mode);

// Ends the open session: the session leaves the state, every window whose
// label begins with "capture-" is destroyed (a refusal is logged as
// `capture_window_close_failed`), then the capture flag is cleared.
void close_capture_window(capture::Context& ctx);

// After a successful output: keeps the session's layout and selection for
// "capture-last" (when it has a selection), then closes.
void finish_capture_session(capture::Context& ctx);

// The watchdog: after the ready limit, closes session `id` when fewer than
// `expected` windows reported ready (logged `capture_not_ready`).
Task<void> capture_watchdog(capture::Context& ctx, std::uint64_t id, std::uint64_t expected);

}  // namespace tulv::capture
