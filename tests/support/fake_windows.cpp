#include "support/fake_windows.h"

#include "base/threads.h"

namespace tulv::testing {

shell::WindowOptions named_window(std::string label, bool visible) {
    shell::WindowOptions o;
    o.label = std::move(label);
    o.visible = visible;
    return o;
}

Result<FakeWindows::Window*> FakeWindows::find(std::string_view label) {
    // Window state belongs to the loop's thread, as in the real shell.
    threads::assert_main_thread("a window operation");
    auto it = windows.find(label);
    if (it == windows.end()) return fail("找不到窗口 " + std::string(label) + "。");
    return &it->second;
}

Result<const FakeWindows::Window*> FakeWindows::find(std::string_view label) const {
    auto it = windows.find(label);
    if (it == windows.end()) return fail("找不到窗口 " + std::string(label) + "。");
    return &it->second;
}

void FakeWindows::fire_window_event(shell::WindowEvent& event) {
    threads::MainThreadScope loop;
    if (m_window_events) m_window_events(event);
    if (event.kind == shell::WindowEventKind::close_requested && !event.prevent_close) {
        std::lock_guard lock(windows_mutex);
        windows.erase(event.label);
    }
}

Result<> FakeWindows::create_window(const shell::WindowOptions& options) {
    threads::assert_main_thread("creating a window");
    TRY(check("create_window", "create_window " + options.label));
    if (windows.contains(options.label)) return fail("窗口 " + options.label + " 已存在。");
    Window w;
    w.options = options;
    w.visible = options.visible;
    w.focusable = options.focusable;
    w.size = {static_cast<int>(options.size.width), static_cast<int>(options.size.height)};
    std::lock_guard lock(windows_mutex);
    windows.emplace(options.label, std::move(w));
    return {};
}

std::vector<std::string> FakeWindows::window_labels() const {
    std::vector<std::string> out;
    for (const auto& [label, w] : windows) out.push_back(label);
    return out;
}

#define FAKE_WINDOW_OP(name, body)                                   \
    Result<> FakeWindows::name(std::string_view label) {               \
        TRY(check(#name, std::string(#name " ") + std::string(label))); \
        auto* w = TRY(find(label));                                  \
        std::lock_guard lock(windows_mutex);                         \
        body;                                                        \
        return {};                                                   \
    }

FAKE_WINDOW_OP(show, w->visible = true)
FAKE_WINDOW_OP(minimize, w->minimized = true)
FAKE_WINDOW_OP(unminimize, w->minimized = false)
FAKE_WINDOW_OP(focus, (void)w)
FAKE_WINDOW_OP(begin_drag, (void)w)
#undef FAKE_WINDOW_OP

// As the real shell does, a window that ends when hidden goes.
Result<> FakeWindows::hide(std::string_view label) {
    TRY(check("hide", "hide " + std::string(label)));
    auto* w = TRY(find(label));
    if (w->options.ends_when_hidden) return remove_window(label);
    std::lock_guard lock(windows_mutex);
    w->visible = false;
    return {};
}

Result<> FakeWindows::close(std::string_view label) {
    TRY(check("close", "close " + std::string(label)));
    return remove_window(label);
}

Result<> FakeWindows::destroy(std::string_view label) {
    TRY(check("destroy", "destroy " + std::string(label)));
    return remove_window(label);
}

// The window goes at once; the core hears `destroyed`.
Result<> FakeWindows::remove_window(std::string_view label) {
    TRY(find(label));
    shell::WindowEvent event;
    event.kind = shell::WindowEventKind::destroyed;
    event.label = std::string(label);
    {
        std::lock_guard lock(windows_mutex);
        windows.erase(windows.find(label));
    }
    if (m_window_events) m_window_events(event);
    return {};
}

Result<> FakeWindows::set_focusable(std::string_view label, bool focusable) {
    TRY(check("set_focusable", "set_focusable " + std::string(label) + (focusable ? " true" : " false")));
    TRY(find(label))->focusable = focusable;
    return {};
}

Result<> FakeWindows::set_ignore_cursor_events(std::string_view label, bool ignore) {
    TRY(check("set_ignore_cursor_events",
              "set_ignore_cursor_events " + std::string(label) + (ignore ? " true" : " false")));
    TRY(find(label))->ignore_cursor = ignore;
    return {};
}

Result<> FakeWindows::set_input_shape(std::string_view label, std::vector<shell::Rect> rects) {
    TRY(check("set_input_shape", "set_input_shape " + std::string(label) + " " + std::to_string(rects.size())));
    TRY(find(label))->input_shape = std::move(rects);
    return {};
}

Result<> FakeWindows::set_visible_shape(std::string_view label, std::vector<shell::Rect> rects) {
    TRY(check("set_visible_shape", "set_visible_shape " + std::string(label) + " " + std::to_string(rects.size())));
    TRY(find(label))->visible_shape = std::move(rects);
    return {};
}

Result<> FakeWindows::set_physical_shape(std::string_view label, std::vector<shell::Rect> rects) {
    TRY(check("set_physical_shape", "set_physical_shape " + std::string(label) + " " + std::to_string(rects.size())));
    TRY(find(label))->physical_shape = std::move(rects);
    return {};
}

Result<> FakeWindows::set_position(std::string_view label, shell::PhysicalPosition p) {
    TRY(check("set_position",
              "set_position " + std::string(label) + " " + std::to_string(p.x) + "," + std::to_string(p.y)));
    TRY(find(label))->position = p;
    return {};
}

Result<> FakeWindows::set_size(std::string_view label, shell::PhysicalSize s) {
    TRY(check("set_size",
              "set_size " + std::string(label) + " " + std::to_string(s.width) + "x" + std::to_string(s.height)));
    TRY(find(label))->size = s;
    return {};
}

Result<shell::PhysicalPosition> FakeWindows::outer_position(std::string_view label) const {
    return TRY(find(label))->position;
}

Result<shell::PhysicalSize> FakeWindows::inner_size(std::string_view label) const { return TRY(find(label))->size; }

Result<double> FakeWindows::scale_factor(std::string_view label) const { return TRY(find(label))->scale; }

Result<bool> FakeWindows::is_visible(std::string_view label) const { return TRY(find(label))->visible; }

std::optional<bool> FakeWindows::known_visibility(std::string_view label) const {
    std::lock_guard lock(windows_mutex);
    const auto it = windows.find(label);
    if (it == windows.end()) return std::nullopt;
    return it->second.visible;
}

}  // namespace tulv::testing
