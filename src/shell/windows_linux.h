// The shell's labelled windows on GTK 3, each a toplevel holding one web view
// (pages_linux.h makes the view and watches its page). A closing window
// leaves the table at once and its page is taken down in order. Main
// thread, but for `known_visibility`.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/guarded.h"
#include "shell/windows.h"

namespace tulv::shell {

class LinuxPages;
struct LinuxShellState;
struct WindowState;

class LinuxWindows : public virtual Windows {
public:
    // Each window's view comes from `pages`, which watches its page.
    LinuxWindows(LinuxShellState& shared, LinuxPages& pages);
    // Destroys every window, and the closed ones whose page is still leaving.
    ~LinuxWindows() override;
    LinuxWindows(const LinuxWindows&) = delete;
    LinuxWindows& operator=(const LinuxWindows&) = delete;

    void set_window_event_handler(std::function<void(WindowEvent&)> handler) override;
    Result<> create_window(const WindowOptions& options) override;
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

private:
    struct Signals;

    void note_visibility(std::string_view label, std::optional<bool> visible);
    void retire(const std::string& label);
    void mark_overdue(WindowState* state);
    bool a_page_loads() const;
    void end_overdue_pages_later();
    void end_overdue_pages();
    void finish_retiring(WindowState* state);
    void connect_window(WindowState& w);
    static void map_first(WindowState& w, const WindowOptions& o);
    static void take_focus(WindowState& w);
    void fire(WindowEvent& event);

    LinuxShellState& m_shared;
    LinuxPages& m_pages;
    mutable Guarded<std::map<std::string, bool, std::less<>>> m_visibility;
    std::vector<std::unique_ptr<WindowState>> m_retiring;  // closed, page still leaving
    std::function<void(WindowEvent&)> m_window_events;
};

}  // namespace tulv::shell
