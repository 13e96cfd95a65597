// The pet window's geometry, as pure arithmetic: the dock line of the
// display nearest to the character box (characters/character_box.h), where
// a docked window stands, the snap rule at the end of a drag, the window's
// size for a character scale and the eased steps of a settling move.
//
// Positions and sizes are physical pixels of the virtual screen unless a
// name says logical. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "characters/character_box.h"
#include "shell/screen.h"

namespace tulv::pet {

struct DockTarget {
    double display_scale = 1.0;
    double window_scale = 1.0;
    std::int32_t left = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    std::int32_t margin = 0;
    bool operator==(const DockTarget&) const = default;
};

struct WindowRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

struct SnapResult {
    shell::PhysicalPosition position;
    bool docked = false;
    bool operator==(const SnapResult&) const = default;
};

// round() halves away from zero, saturated to 32 bits; NaN gives 0.
std::int32_t saturate_round(double value);

// The dock line for a window of scale `window_scale`: the monitor nearest the
// character box's centre (the first on a tie), its work area's bottom edge,
// or its own bottom edge when the work area reaches within 1 px of it. None
// without monitors.
std::optional<DockTarget> dock_target(std::span<const shell::Monitor> monitors, const WindowRect& window,
                                      double window_scale);

// Where the window stands docked on `target`: 2 logical px below the line,
// its character box pushed back inside the work area horizontally.
shell::PhysicalPosition docked_position(const DockTarget& target, const WindowRect& window);

// The snap rule at the end of a drag with vertical speed `speed` (physical
// px per second, positive downwards). No target: the window stays.
SnapResult snap_to_dock(const std::optional<DockTarget>& target, const WindowRect& window, double speed);

// A window wholly inside some display's work area stays where it is; one
// that is not (a place saved on a display laid out otherwise, or a corner
// that walked off) moves the least way into the work area of the display
// nearest its centre, its top-left corner at the area's when it is larger.
// Unchanged without monitors.
WindowRect inside_work_area(std::span<const shell::Monitor> monitors, const WindowRect& window);

// The pet window's logical size for a character scale c.
shell::LogicalSize pet_window_size(double c);

// A logical length in physical pixels, rounded and held to 0..2^32-1.
std::uint32_t physical_length(double logical, double scale);

// One step of an eased move from `from` to `to` at fraction t (0..1):
// ease-out cubic; exactly `to` at t ≥ 1.
shell::PhysicalPosition eased_step(shell::PhysicalPosition from, shell::PhysicalPosition to, double t);

// How long a settling move over distance d lasts, in milliseconds.
double settle_duration_ms(double d);

}  // namespace tulv::pet
