// What of the shell's windows takes the keyboard and the pointer, and what
// of them shows, on GTK 3 (shapes in logical pixels) and on the X server
// itself (x_shape_linux.h, physical pixels). Main thread.
#pragma once

#include "shell/window_input.h"

namespace tulv::shell {

struct LinuxShellState;
struct WindowState;

class LinuxWindowInput : public virtual WindowInput {
public:
    explicit LinuxWindowInput(LinuxShellState& shared);

    Result<> set_focusable(std::string_view label, bool focusable) override;
    Result<> set_ignore_cursor_events(std::string_view label, bool ignore) override;
    Result<> set_input_shape(std::string_view label, std::vector<Rect> rects) override;
    Result<> set_visible_shape(std::string_view label, std::vector<Rect> rects) override;
    Result<> set_physical_shape(std::string_view label, std::vector<Rect> rects) override;

private:
    static void apply_input_shape(WindowState& w);

    LinuxShellState& m_shared;
};

}  // namespace tulv::shell
