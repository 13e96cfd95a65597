#include "capture/sources_linux.h"

#include "os/pointer_linux.h"
#include "os/screen_grab_linux.h"

namespace tulv::capture {

CaptureSources x_capture_sources() {
    CaptureSources sources;
    sources.open_grabber = [] { return os::create_x_screen_grabber(); };
    sources.cursor = []() -> std::optional<std::pair<int, int>> {
        auto pointer = os::open_x_pointer();
        if (!pointer) return std::nullopt;
        auto reading = (*pointer)->read();
        if (!reading) return std::nullopt;
        return std::pair{reading->x, reading->y};
    };
    return sources;
}

}  // namespace tulv::capture
