// Windows for core tests, kept as records: what makes, shows, places and
// shapes them, with the window events the shell would raise.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/window_geometry.h"
#include "shell/window_input.h"
#include "shell/windows.h"
#include "support/fake_record.h"

namespace tulv::testing {

// Window options with a label and the shell's defaults.
shell::WindowOptions named_window(std::string label, bool visible = true);

class FakeWindows : public virtual shell::Windows,
                    public virtual shell::WindowGeometry,
                    public virtual shell::WindowInput,
                    public virtual FakeRecord {
public:
    struct Window {
        shell::WindowOptions options;
        bool visible = false;
        bool minimized = false;
        bool focusable = true;
        bool ignore_cursor = false;
        std::vector<shell::Rect> input_shape;
        std::vector<shell::Rect> visible_shape;
        // The physical-pixel clip; none until one is set.
        std::optional<std::vector<shell::Rect>> physical_shape;
        shell::PhysicalPosition position;
        shell::PhysicalSize size;
        double scale = 1.0;
    };

    void fire_window_event(shell::WindowEvent& event);

    // `known_visibility` reads this from any thread, as the pet's hit-testing
    // polls it, so the fake's own members add, remove, show and hide windows
    // under `windows_mutex`. A test that changes the map itself does it while
    // no such thread runs, or holds the mutex.
    std::map<std::string, Window, std::less<>> windows;
    mutable std::mutex windows_mutex;

    void set_window_event_handler(std::function<void(shell::WindowEvent&)> handler) override {
        m_window_events = std::move(handler);
    }
    Result<> create_window(const shell::WindowOptions& options) override;
    std::vector<std::string> window_labels() const override;
    Result<> show(std::string_view label) override;
    Result<> hide(std::string_view label) override;
    Result<> close(std::string_view label) override;
    Result<> destroy(std::string_view label) override;
    Result<> minimize(std::string_view label) override;
    Result<> unminimize(std::string_view label) override;
    Result<> focus(std::string_view label) override;
    Result<bool> is_visible(std::string_view label) const override;
    std::optional<bool> known_visibility(std::string_view label) const override;

    Result<> set_position(std::string_view label, shell::PhysicalPosition position) override;
    Result<> set_size(std::string_view label, shell::PhysicalSize size) override;
    Result<> begin_drag(std::string_view label) override;
    Result<shell::PhysicalPosition> outer_position(std::string_view label) const override;
    Result<shell::PhysicalSize> inner_size(std::string_view label) const override;
    Result<double> scale_factor(std::string_view label) const override;

    Result<> set_focusable(std::string_view label, bool focusable) override;
    Result<> set_ignore_cursor_events(std::string_view label, bool ignore) override;
    Result<> set_input_shape(std::string_view label, std::vector<shell::Rect> rects) override;
    Result<> set_visible_shape(std::string_view label, std::vector<shell::Rect> rects) override;
    Result<> set_physical_shape(std::string_view label, std::vector<shell::Rect> rects) override;

private:
    Result<> remove_window(std::string_view label);
    Result<Window*> find(std::string_view label);
    Result<const Window*> find(std::string_view label) const;

    std::function<void(shell::WindowEvent&)> m_window_events;
};

}  // namespace tulv::testing
