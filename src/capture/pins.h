// Pins: a finished screenshot kept on screen in a small frameless window at
// the selection's place and pixel size, which the player drags, zooms with
// the wheel and closes. At most eight live at once (a ninth evicts the
// oldest); each lives only in memory until its window is destroyed.
//
// Threads: `capture_to_pin` is a task on the shared runtime (its window is
// made on the main thread); the four pin commands and `forget_pin` run on
// the main thread. The session lock and the pins lock are never held
// together, and no lock is held across a window call.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/async.h"
#include "base/result.h"
#include "capture/capture.h"
#include "commands/forward.h"

namespace tulv::capture {
struct Context;
}

namespace tulv::capture {

inline constexpr std::string_view kPinWindowFailed = "无法建贴图窗口：";
inline constexpr std::string_view kPinPlaceFailed = "无法摆放贴图窗口：";

Task<Result<>> capture_to_pin(commands::Call call, commands::RawBody body);

Result<> pin_ready(const commands::Call& call);
Result<> pin_drag(const commands::Call& call);
Result<> pin_zoom(const commands::Call& call, std::uint32_t width, std::uint32_t height, double anchor_x,
                  double anchor_y);
Result<> pin_close(const commands::Call& call);

// The window "pin-<id>" was destroyed: its pin leaves the list.
void forget_pin(capture::Context& ctx, std::uint64_t id);

}  // namespace tulv::capture
