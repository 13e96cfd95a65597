// Where a labelled window stands and how large it is, in physical pixels,
// and the pointer moving it. Main thread.
#pragma once

#include <string_view>

#include "base/result.h"
#include "shell/geometry.h"

namespace tulv::shell {

class WindowGeometry {
public:
    virtual ~WindowGeometry() = default;

    virtual Result<> set_position(std::string_view label, PhysicalPosition position) = 0;
    virtual Result<> set_size(std::string_view label, PhysicalSize size) = 0;
    // Starts a window move by the pointer (left button held).
    virtual Result<> begin_drag(std::string_view label) = 0;
    virtual Result<PhysicalPosition> outer_position(std::string_view label) const = 0;
    virtual Result<PhysicalSize> inner_size(std::string_view label) const = 0;
    virtual Result<double> scale_factor(std::string_view label) const = 0;
};

}  // namespace tulv::shell
