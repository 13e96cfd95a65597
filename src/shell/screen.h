// The screen as the shell sees it: monitors, whether a compositing manager
// runs, and the pointer. Main thread, but for `known_monitors`.
#pragma once

#include <string>
#include <vector>

#include "shell/geometry.h"

namespace tulv::shell {

struct Monitor {
    std::string name;
    PhysicalPosition position;
    PhysicalSize size;
    PhysicalPosition work_position;
    PhysicalSize work_size;
    double scale = 1.0;
    bool primary = false;
    // The current refresh rate in hertz; 0 when unknown.
    double refresh_hz = 0.0;
};

class Screen {
public:
    virtual ~Screen() = default;

    virtual std::vector<Monitor> monitors() const = 0;
    // Any thread, without waiting for the loop: the monitors as the main
    // thread last listed them (at start, whenever the screen's monitors
    // change, and at each `monitors` call). For reports made off the loop.
    virtual std::vector<Monitor> known_monitors() const = 0;
    // True when a compositing manager runs: without one a transparent
    // window shows black where its page is clear.
    virtual bool is_composited() const = 0;
    virtual PhysicalPosition cursor_position() const = 0;
    virtual bool left_button_down() const = 0;
};

}  // namespace tulv::shell
