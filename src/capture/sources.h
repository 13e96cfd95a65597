// Where the screenshot tool's grab reads the displays and the cursor: the
// X grabber on its own connection in the program, fakes in tests, given
// when the tool's record is made. Blocking calls.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace tulv::os {
class ScreenGrabber;
}

namespace tulv::capture {

struct CaptureSources {
    std::function<std::unique_ptr<os::ScreenGrabber>()> open_grabber;
    // The cursor in desktop pixels; none when it cannot be read.
    std::function<std::optional<std::pair<int, int>>()> cursor;
};

}  // namespace tulv::capture
