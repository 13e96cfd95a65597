// What of a labelled window takes the keyboard and the pointer, and what of
// it shows: focusability, click-through and shapes. Main thread.
#pragma once

#include <string_view>
#include <vector>

#include "base/result.h"
#include "shell/geometry.h"

namespace tulv::shell {

class WindowInput {
public:
    virtual ~WindowInput() = default;

    virtual Result<> set_focusable(std::string_view label, bool focusable) = 0;
    virtual Result<> set_ignore_cursor_events(std::string_view label, bool ignore) = 0;
    // Only these rectangles take the pointer; an empty list restores the
    // whole window.
    virtual Result<> set_input_shape(std::string_view label, std::vector<Rect> rects) = 0;
    virtual Result<> set_visible_shape(std::string_view label, std::vector<Rect> rects) = 0;
    // Clips the window to these rectangles in physical pixels, both what is
    // drawn and what takes the pointer; an empty list leaves nothing of it.
    // Unlike the logical shapes, odd edges survive at any scale. The display
    // holds the shape when this returns. Fails when the window has no native
    // window yet.
    virtual Result<> set_physical_shape(std::string_view label, std::vector<Rect> rects) = 0;
};

}  // namespace tulv::shell
