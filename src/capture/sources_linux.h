// Where the screenshot tool reads the displays and the cursor on X11: the
// grabber on a connection of its own (beside the outreach snapshot's), and
// `XQueryPointer` on another, both opened for each capture.
#pragma once

#include "capture/capture.h"

namespace tulv::capture {

CaptureSources x_capture_sources();

}  // namespace tulv::capture
