// Where the shell's windows stand and how large they are, on GTK 3: GTK
// speaks logical pixels, the roles physical ones. Main thread.
#pragma once

#include "shell/window_geometry.h"

namespace tulv::shell {

struct LinuxShellState;

class LinuxWindowGeometry : public virtual WindowGeometry {
public:
    explicit LinuxWindowGeometry(LinuxShellState& shared);

    Result<> set_position(std::string_view label, PhysicalPosition position) override;
    Result<> set_size(std::string_view label, PhysicalSize size) override;
    Result<> begin_drag(std::string_view label) override;
    Result<PhysicalPosition> outer_position(std::string_view label) const override;
    Result<PhysicalSize> inner_size(std::string_view label) const override;
    Result<double> scale_factor(std::string_view label) const override;

private:
    LinuxShellState& m_shared;
};

}  // namespace tulv::shell
