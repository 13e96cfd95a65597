// The bridge to the pages on WebKit2GTK 4.1: the app's scheme and the invoke
// scheme answered in-process, events carried into the pages, what a page
// asks of the system. It makes the web views that the windows hold (one
// web context and one shared web process) and watches each view it made
// once its window is in the table. Main thread, but for `emit` and
// `emit_to`.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "os/glib_ptr_linux.h"
#include "shell/pages.h"
#include "shell/windows.h"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace tulv::shell {

class Opener;
struct LinuxShellState;
struct WindowState;

class LinuxPages : public virtual Pages {
public:
    // Links the player follows out of a page go to `opener`.
    LinuxPages(LinuxShellState& shared, Opener& opener);
    ~LinuxPages() override;
    LinuxPages(const LinuxPages&) = delete;
    LinuxPages& operator=(const LinuxPages&) = delete;

    void set_invoke_handler(InvokeHandler handler) override;
    void set_permission_handler(std::function<bool(const PermissionAsk&)> handler) override;
    void set_file_drag_handler(std::function<void(const FileDrag&)> handler) override;
    void emit(std::string event, std::string payload_json) override;
    void emit_to(std::string label, std::string event, std::string payload_json) override;
    void evaluate_script(std::string_view label, std::string body,
                         std::function<void(Result<std::string>)> done) override;

    // A new window's view: its process, settings and user script.
    WebKitWebView* new_web_view(const WindowOptions& o);
    // Watches the page of a window's view: where it navigates, what it asks,
    // its loads, its process, files dragged over it.
    void watch(WindowState& w);

private:
    class ProcessAnchor;
    struct Signals;

    void deliver(WindowState& w, const std::string& event, const std::string& payload);
    static void run_script(WindowState& w, const std::string& script);
    void mark_ready(WindowState& w);
    std::string user_script(const std::string& label) const;

    LinuxShellState& m_shared;
    Opener& m_opener;
    glib::Ref<WebKitWebContext> m_context;
    std::unique_ptr<ProcessAnchor> m_anchor;
    std::string m_policy;
    InvokeHandler m_invoke;
    std::function<bool(const PermissionAsk&)> m_permission_handler;
    std::function<void(const FileDrag&)> m_file_drags;
};

}  // namespace tulv::shell
