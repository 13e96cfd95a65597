// The screenshot tool's own windows, capture windows and pins alike:
// frameless, always on top, without a taskbar entry, black behind their
// page, created hidden and then placed in physical pixels (position, size,
// position again: a window manager may move a window when it grows).
// Main thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "shell/window_geometry.h"
#include "shell/windows.h"

namespace tulv::capture {

shell::WindowOptions frameless_window(std::string label, std::string url, std::uint32_t width, std::uint32_t height);

// Creates the window and places it; a failure of the creation is
// `create_failed` and the shell's text, of the placing `place_failed` and
// the shell's text (the window created is left to the caller).
Result<> open_placed_window(shell::Windows& windows, shell::WindowGeometry& geometry,
                            const shell::WindowOptions& options, shell::PhysicalPosition at,
                            std::string_view create_failed, std::string_view place_failed);

}  // namespace tulv::capture
