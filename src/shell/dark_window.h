// The starting point of the dark auxiliary windows (sign-in, onboarding,
// forced update, game): label, page of the embedded front end and the dark
// background #17191F for the window and its web view. The caller completes
// the options (title, size, frame) and creates the window.
#pragma once

#include <string>

#include "shell/windows.h"

namespace tulv::shell {

inline constexpr shell::Rgba kDarkBackground{0x17, 0x19, 0x1F, 0xFF};

shell::WindowOptions build_dark_window(std::string label, std::string page);

}  // namespace tulv::shell
