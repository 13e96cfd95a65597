// The screen on GDK (X11): monitors in physical pixels, the compositing
// manager, the pointer. Main thread, but for `known_monitors`, whose
// snapshot follows GDK's word that the monitors changed.
#pragma once

#include <vector>

#include "base/guarded.h"
#include "shell/screen.h"

namespace tulv::shell {

class LinuxScreen : public virtual Screen {
public:
    LinuxScreen();
    ~LinuxScreen() override;
    LinuxScreen(const LinuxScreen&) = delete;
    LinuxScreen& operator=(const LinuxScreen&) = delete;

    std::vector<Monitor> monitors() const override;
    std::vector<Monitor> known_monitors() const override;
    bool is_composited() const override;
    PhysicalPosition cursor_position() const override;
    bool left_button_down() const override;

private:
    mutable Guarded<std::vector<Monitor>> m_known_monitors;
    unsigned long m_composited_handler = 0;
    unsigned long m_monitors_handler = 0;
};

}  // namespace tulv::shell
