// Where the screenshot tool's grab reads the displays and the cursor: the
// platform's grabber opener and pointer readers (a connection of their own
// for each capture in the program), fakes in tests, given when the tool's
// record is made. Blocking calls.
#pragma once

namespace tulv::os {
class Pointers;
class ScreenGrabbers;
}  // namespace tulv::os

namespace tulv::capture {

struct CaptureSources {
    // None: there is no display to capture.
    os::ScreenGrabbers* screens = nullptr;
    // The cursor in desktop pixels; none, or one that cannot be read: the
    // capture starts on the first display.
    os::Pointers* pointers = nullptr;
};

}  // namespace tulv::capture
