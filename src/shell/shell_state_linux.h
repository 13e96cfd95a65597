// What the Linux shell's roles share: the settings, the application instance,
// the media server and the windows by label, each window with what its roles
// keep of it. The shell makes it before its roles and ends it after them;
// each role holds a reference. Main thread, but for the media server.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "os/glib_ptr_linux.h"
#include "shell/geometry.h"
#include "shell/media_server.h"
#include "shell/page_restart.h"
#include "shell/shell_linux.h"

typedef struct _GtkApplication GtkApplication;
typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace tulv::shell {

class FileDragTarget;
class LinuxPages;
class LinuxWindows;

struct WindowState {
    WindowState(LinuxWindows& windows_role, LinuxPages& pages_role, std::string window_label);
    ~WindowState();
    WindowState(const WindowState&) = delete;
    WindowState& operator=(const WindowState&) = delete;

    // The roles whose signal handlers the window's widgets call.
    LinuxWindows& windows;
    LinuxPages& pages;
    std::string label;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    std::string loaded_uri;
    bool ready = false;
    bool ends_when_hidden = false;
    // Closed, and its page did not leave in time.
    bool overdue = false;
    std::deque<std::string> pending;  // dispatch scripts, in order
    std::vector<Rect> input_shape;
    bool ignore_cursor = false;
    PhysicalPosition last_position{INT32_MIN, INT32_MIN};
    PhysicalSize last_size;
    int last_scale = 1;
    PageRestarts restarts;
    std::vector<std::pair<gpointer, gulong>> handlers;
    std::unique_ptr<FileDragTarget> file_drags;

    // Connects `callback` to `signal` of `object` (the window or its view)
    // with this state as its data, to be disconnected with the others.
    void connect(gpointer object, const char* signal, GCallback callback);
    void disconnect();
};

struct LinuxShellState {
    LinuxShellState(ShellConfig shell_config, GtkApplication* application, std::unique_ptr<MediaServer> server);

    ShellConfig config;
    glib::Ref<GtkApplication> app;
    std::unique_ptr<MediaServer> media;
    std::map<std::string, std::unique_ptr<WindowState>, std::less<>> windows;
    // Work posted to the loop checks it, and does nothing once the shell is
    // gone.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    // Every window operation comes through here: GTK's objects are the main
    // thread's alone.
    Result<WindowState*> find(std::string_view label) const;
    WindowState* find_view(WebKitWebView* view) const;
};

}  // namespace tulv::shell
