#include "shell/shell_state_linux.h"

#include <gtk/gtk.h>

#include "base/threads.h"
#include "shell/file_drag_linux.h"

namespace tulv::shell {

WindowState::WindowState(LinuxWindows& windows_role, LinuxPages& pages_role, std::string window_label)
    : windows(windows_role), pages(pages_role), label(std::move(window_label)) {}

WindowState::~WindowState() = default;

void WindowState::connect(gpointer object, const char* signal, GCallback callback) {
    handlers.emplace_back(object, g_signal_connect(object, signal, callback, this));
}

void WindowState::disconnect() {
    file_drags.reset();
    for (auto [object, id] : handlers)
        if (g_signal_handler_is_connected(object, id)) g_signal_handler_disconnect(object, id);
    handlers.clear();
}

LinuxShellState::LinuxShellState(ShellConfig shell_config, GtkApplication* application,
                                 std::unique_ptr<MediaServer> server)
    : config(std::move(shell_config)), app(application), media(std::move(server)) {}

Result<WindowState*> LinuxShellState::find(std::string_view label) const {
    threads::assert_main_thread("window operation");
    auto it = windows.find(label);
    if (it == windows.end()) return fail("找不到窗口 " + std::string(label) + "。");
    return it->second.get();
}

WindowState* LinuxShellState::find_view(WebKitWebView* view) const {
    for (const auto& [label, w] : windows)
        if (w->view == view) return w.get();
    return nullptr;
}

}  // namespace tulv::shell
