// Where the character stands in the pet window and which display she is on,
// as pure arithmetic: her box at the window's bottom-right and the display
// nearest to a point. The pet window, her entrance and the chat and film
// windows beside her all place themselves by it.
//
// Positions and sizes are physical pixels of the virtual screen. Pure
// functions; any thread.
#pragma once

#include <span>
#include <string_view>

#include "shell/screen.h"

namespace tulv::characters {

// The refusal when the pet window, where she stands, does not exist.
inline constexpr std::string_view kNoPetWindow = "角色窗口不存在。";

// Her box in logical pixels at scale 1, and the free width the pet window
// keeps at her left.
inline constexpr double kBoxWidth = 300;
inline constexpr double kBoxHeight = 450;
inline constexpr double kFreeWidth = 240;

struct BoxF {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// The character's 300 × 450 box at the bottom-right of a window at (x, y)
// of outer size (w, h) with scale factor s.
BoxF character_box(double x, double y, double w, double h, double s);

// Distance from a point to a display's whole rectangle; 0 inside.
double display_distance(const shell::Monitor& monitor, double px, double py);

// The display nearest to a point (0 inside it); the first listed wins a tie.
// None without monitors.
const shell::Monitor* nearest_monitor(std::span<const shell::Monitor> monitors, double px, double py);

}  // namespace tulv::characters
