// Copying the screen: the displays (monitors) as the window system lists
// them, and one display's whole area as 8-bit RGBA pixels with its place on
// the desktop. The outreach and call snapshots grab the display in front;
// the screenshot tool grabs each display in list order.
//
// `nearest_monitor` is pure; the grabber's calls block (they wait on the
// window system) and run on the blocking pool. A grabber is used by one
// thread at a time. Linux: `screen_grab_linux.h`; tests give fakes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace tulv::os {

struct Monitor {
    std::string name;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool primary = false;
    bool operator==(const Monitor&) const = default;
};

// A rectangle on the desktop, right and bottom exclusive.
struct Area {
    std::int64_t left = 0;
    std::int64_t top = 0;
    std::int64_t right = 0;
    std::int64_t bottom = 0;
};

// 8-bit RGBA rows from the top, alpha 255; where the display lies.
struct GrabbedScreen {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

class ScreenGrabber {
public:
    virtual ~ScreenGrabber() = default;
    // In the window system's order; the error is its text.
    virtual Result<std::vector<Monitor>> monitors() = 0;
    // A top-level window's area with its frame; none when it is gone.
    virtual Result<std::optional<Area>> window_area(std::uint64_t window) = 0;
    // The monitor's whole area.
    virtual Result<GrabbedScreen> grab(const Monitor& monitor) = 0;

    // Holds the monitors' present pictures in the window system and shows
    // each at once over its monitor, so that the screen stands still long
    // before its pixels have reached us; later grabs of a held monitor read
    // the held picture. The pictures stay shown until `thaw` of their index
    // (the monitors' order here) or the grabber's end. A grabber that cannot
    // hold pictures holds none and grabs the live screen.
    virtual Result<> freeze(const std::vector<Monitor>& /*monitors*/) { return {}; }
    virtual void thaw(std::size_t /*index*/) {}
};

// Opens a grabber for the caller, which then owns it (any thread); none
// when the window system cannot be reached.
class ScreenGrabbers {
public:
    virtual ~ScreenGrabbers() = default;
    virtual std::unique_ptr<ScreenGrabber> open_grabber() = 0;
};

// The index of the monitor the area overlaps most; with no overlap, the one
// whose edge is closest to it; none for an empty list.
std::optional<std::size_t> nearest_monitor(const Area& area, const std::vector<Monitor>& monitors);

// The first monitor marked primary.
std::optional<std::size_t> primary_monitor(const std::vector<Monitor>& monitors);

}  // namespace tulv::os
