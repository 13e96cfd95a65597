// The pointer over Xlib: `XQueryPointer` on the reader's own connection to
// the display the program uses ($DISPLAY), which answers the position and
// the button state in one round trip. A reader opens its connection when it
// is made and closes it when it goes.
#pragma once

#include <memory>

#include "os/pointer.h"

namespace tulv::os {

// The error is the X library's failure to connect.
Result<std::unique_ptr<Pointer>> open_x_pointer();

// The readers of `open_x_pointer`; one for the process, it holds nothing.
Pointers& x_pointers();

}  // namespace tulv::os
