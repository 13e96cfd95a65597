// The character scale: the pet window is (300 × c + 240) by max(450 × c,
// 640) logical pixels and keeps its bottom-right corner when it is resized.
//
// Any thread, with window operations that fit the thread.
#pragma once

#include <optional>

#include "base/async.h"
#include "base/result.h"
#include "pet/pet_window.h"
#include "pet/window_ops.h"

namespace tulv::pet {
struct Context;
}

namespace tulv::pet {

inline constexpr std::string_view kScaleOutOfRange = "角色大小需要在 80% 到 200% 之间。";

// The bottom-right corner a resize keeps. A resize lands a while after it
// is asked for, and until then the window reads back the size before it
// while its position may already be the new one: the corner is the frame
// asked last while it has not landed, else the frame read. Pure.
shell::PhysicalPosition kept_corner(const WindowFrame& read, const std::optional<AskedFrame>& asked);

// Whether the window stands as asked: position and size both. Pure.
bool frame_landed(const WindowFrame& read, const AskedFrame& asked);

// The frame of `size` whose bottom-right corner is `corner`. Pure.
AskedFrame frame_at_corner(shell::PhysicalPosition corner, shell::PhysicalSize size);

// On a move or resize the pet window reports (main thread): once it stands
// as the scale asked, the frame read counts again, and with it any later
// move (a drag, the position reset).
void note_pet_frame(pet::Context& ctx);

// Resizes the pet window for character scale c around its bottom-right
// corner (`kept_corner`) and notes the frame asked in `asked`; answers its
// new outer size in physical pixels.
Result<shell::PhysicalSize> apply_pet_scale(WindowOps& ops, double c, std::optional<AskedFrame>& asked);

// On the main thread: checks the scale, resizes the pet window for it and
// lets the chat follow. The window is resized before the setting is stored:
// a failed save leaves the window at its new size.
Result<> resize_for_scale(pet::Context& ctx, double scale);

// The `set_scale` command after its window check (a task): resizes on the
// main thread, then stores the scale in the settings file before the
// settings in memory and the companion state take it, so a failed write
// answers its error and changes neither.
Task<Result<>> set_pet_scale(pet::Context* ctx, double scale);

}  // namespace tulv::pet
