// The window operations the pet's position, dock and hit-test code needs,
// behind one small interface so that the same code runs on the main thread
// (commands, the start-up restore, window events), on the named threads
// (each call carried to the main thread and waited for, no lock held) and
// against a fake in tests.
//
// `direct_window_ops`: main thread only. `main_hop_window_ops`: any other
// thread; a call that the main thread does not run before the stop wakes
// the sleeper fails with kStopping.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "pet/sleeper.h"
#include "shell/loop.h"
#include "shell/pages.h"
#include "shell/screen.h"
#include "shell/window_geometry.h"
#include "shell/window_input.h"
#include "shell/window_roles.h"
#include "shell/windows.h"

namespace tulv::pet {

// A window's position, size and scale factor, read together.
struct WindowFrame {
    shell::PhysicalPosition position;
    shell::PhysicalSize size;
    double scale = 1.0;
};

class WindowOps {
public:
    virtual ~WindowOps() = default;
    virtual bool exists(std::string_view label) = 0;
    virtual Result<bool> visible(std::string_view label) = 0;
    virtual Result<shell::PhysicalPosition> position(std::string_view label) = 0;
    virtual Result<shell::PhysicalSize> size(std::string_view label) = 0;
    virtual Result<double> scale(std::string_view label) = 0;
    // The three above; a thread carrying calls to the main thread waits
    // once instead of three times.
    virtual Result<WindowFrame> frame(std::string_view label);
    virtual Result<> move(std::string_view label, shell::PhysicalPosition position) = 0;
    // Resizes to a logical size (the window's scale factor applies).
    virtual Result<> resize(std::string_view label, shell::LogicalSize size) = 0;
    virtual std::vector<shell::Monitor> monitors() = 0;
    // Makes the window take the pointer only inside `region` (logical
    // window coordinates; empty: the whole window), or let it through
    // everywhere. On X both are the window's input shape.
    virtual Result<> set_catching(std::string_view label, bool catching, std::vector<shell::Rect> region) = 0;
    virtual void emit_to(std::string_view label, std::string_view event, std::string payload) = 0;
};

std::unique_ptr<WindowOps> direct_window_ops(shell::WindowRoles shell);
std::unique_ptr<WindowOps> main_hop_window_ops(shell::WindowRoles shell, std::shared_ptr<Sleeper> sleeper);

// Runs `work` on the main thread and waits until it ran or the stop came
// (then false). Work still queued after a stop runs later without harm: it
// holds only the shell and its own copies.
bool run_on_main_thread(shell::Loop& loop, std::shared_ptr<Sleeper> sleeper, std::function<void()> work);

}  // namespace tulv::pet
