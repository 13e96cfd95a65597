// The default window icon: the application icon at 16 x 16 pixels, 8 bits a
// channel, RGBA in rows from the top (1,024 bytes). Every window that is
// given no icon of its own shows it.
#pragma once

#include <cstdint>
#include <span>

namespace tulv::shell {

inline constexpr int kWindowIconSize = 16;

std::span<const std::uint8_t> default_window_icon_rgba();

}  // namespace tulv::shell
