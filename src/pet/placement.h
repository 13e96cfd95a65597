// Where the pet window goes: the default place (docked at the bottom-right
// of the primary display's work area, 32 px in from its right edge), the
// record of the present place, the start-up restore and the debounced save
// after moves. The geometry is dock_geometry.h's; the file is position.h's.
//
// `start_pet_restore`: the main thread, in the set-up step; the file work
// goes to the blocking pool and the window's part comes back to the main
// loop. `restore_pet_window` (the same in one call): a thread that may
// block and may touch the window (tests). `store_pet_position`: any thread
// that may block, with window operations that fit the thread.
// `restart_position_save`: any thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "base/async.h"
#include "base/result.h"
#include "pet/dock_geometry.h"
#include "pet/position.h"
#include "pet/window_ops.h"

namespace tulv::pet {
struct Context;
}

namespace tulv::pet {

inline constexpr std::chrono::milliseconds kPositionSaveDelay{250};

// The position file (blocking: a thread that may block).
std::filesystem::path position_path(const std::filesystem::path& data_dir);
// Nothing when there is no file; kPositionUnreadable or kPositionMalformed.
Result<std::optional<SavedPosition>> load_pet_position(const std::filesystem::path& data_dir);
// kPositionNotSerialised or kPositionNotSaved.
Result<> save_pet_position(const std::filesystem::path& data_dir, const SavedPosition& position);


// The dock line for a window of `label` at `rect`, from its scale factor
// and the monitors; none without monitors.
Result<std::optional<DockTarget>> window_dock_target(WindowOps& ops, std::string_view label, const WindowRect& rect);

// The default place for a pet window of outer size (w, h); its present
// place when there is no primary display.
Result<shell::PhysicalPosition> default_pet_position(WindowOps& ops, int w, int h);

// Records where the pet window stands; a changed display set sends it to
// its default place, docked, first.
Result<> store_pet_position(pet::Context& ctx, WindowOps& ops);

// Makes the pet window unfocusable, sizes it for the stored character
// scale and puts it where it was on the same displays, or at its default
// place; writes the file. Nothing when there is no pet window.
Result<> restore_pet_window(pet::Context& ctx);

// The restore without a wait on the main thread: the file is read on the
// blocking pool, the window placed on the main loop, then `placed` runs
// there (at once when there is no pet window) and the file is written on
// the pool. A failed placement is logged (`window_position_restore_failed`)
// and `placed` still runs: the window stays where it was made.
void start_pet_restore(pet::Context& ctx, std::function<void()> placed);

// A move of the pet window: the waiting save is dropped and a new one waits
// kPositionSaveDelay, so a run of moves writes once after the last.
void restart_position_save(pet::Context& ctx);

}  // namespace tulv::pet
