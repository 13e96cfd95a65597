// Dragging and docking the pet window. `drag_pet` starts the window
// manager's move and, once per drag, the `pet-dock` thread, which samples
// the window while the left button is held, judges the release (the snap
// rule with the vertical speed of the last 120 ms), glides the window to
// its place in at most 220 ms and records it. The `pet-dock-follow` thread
// keeps a docked window on its dock line when the work area changes: the
// same new line seen on two wake-ups a second apart moves it there.
//
// `drag_pet`: main thread. `DockFollow` and the settling move: their
// threads (or a test's), with window operations that fit the thread.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "base/result.h"
#include "os/pointer.h"
#include "pet/dock_geometry.h"
#include "pet/window_ops.h"

namespace tulv::pet {
struct Context;
}

namespace tulv::pet {

inline constexpr std::string_view kDragPetOnly = "只有角色窗口可以拖动。";

// Glides the pet window from where it stands to `to` (ease-out cubic, 16 ms
// steps). `interrupted` is asked before each step; true stops the glide
// (answered true). Sleeps on `sleeper`, so the stop ends it too.
Result<bool> glide_pet(WindowOps& ops, Sleeper& sleeper, shell::PhysicalPosition to,
                       const std::function<bool()>& interrupted);

// The settling move of one drag, until the window rests; then the place is
// recorded. Failures are logged (`pet_dock_failed`).
void dock_move(pet::Context& ctx, WindowOps& ops, os::Pointer& pointer);

// The `drag_pet` command after its window check.
Result<> drag_pet(pet::Context& ctx);

class DockFollow {
public:
    DockFollow(pet::Context& ctx, WindowOps& ops, os::Pointer& pointer) : m_ctx(ctx), m_ops(ops), m_pointer(pointer) {}
    // One wake-up's work (the caller sleeps a second between them).
    void cycle();

private:
    Result<> run_cycle();

    pet::Context& m_ctx;
    WindowOps& m_ops;
    os::Pointer& m_pointer;
    std::optional<shell::PhysicalPosition> m_pending;
    std::string m_last_error;
};

// Starts `pet-dock-follow` (once, by the background set-up).
void start_dock_follow(pet::Context& ctx);

}  // namespace tulv::pet
