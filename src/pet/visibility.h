// Showing and hiding the desktop character: the pet window, and on a hide the
// chat and film windows beside it, then `overlayVisible` in the companion
// state. Behind the command `set_overlay`, the tray, the shortcuts, a
// character taken off screen, the companion start and the entrance.
//
// `set_overlay_visible` runs on the main thread (window operations); tasks
// use `set_overlay_visible_later`, which carries it there and waits.
#pragma once

#include <string_view>

#include "base/async.h"
#include "base/result.h"
#include "commands/call.h"

namespace tulv::pet {
struct Context;
}

namespace tulv::pet::visibility {

// Shows or hides the pet window (a hide puts the chat window away first and
// closes the film window), starts the analytics send after a hide, then sets
// `overlayVisible` (a hide also clears the pending action) and publishes.
// A window failure leaves the state as it was.
Result<> set_overlay_visible(pet::Context& ctx, bool visible);

// Forced mode, on the main thread, once her window is hidden and every
// window beside her has gone (destroyed, so no closing of their own ran):
// she and the chat count as put away in one change, which also clears the
// pending action and chooses her idle clip anew. A broken lock skips it: the
// update goes on regardless.
void note_put_away_for_update(pet::Context& ctx);

// The same from a task.
Task<Result<>> set_overlay_visible_later(pet::Context& ctx, bool visible);

// The command `set_overlay` {visible}.
Result<> set_overlay(const commands::Call& call, bool visible);

}  // namespace tulv::pet::visibility
