// The pointer over Xlib: `XQueryPointer` on the reader's own connection to
// the display the program uses ($DISPLAY), which answers the position and
// the button state in one round trip. A reader opens its connection when it
// is made and closes it when it goes.
#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "os/pointer.h"

namespace tulv::os {

// The error is the X library's failure to connect.
Result<std::unique_ptr<Pointer>> open_x_pointer();

// The readers of `open_x_pointer`; one for the process, it holds nothing.
Pointers& x_pointers();

// The cursor in desktop pixels, read on a connection opened for this call
// (the screenshot tool's, beside the grabber's); none when it cannot be read.
std::optional<std::pair<int, int>> x_cursor_position();

}  // namespace tulv::os
