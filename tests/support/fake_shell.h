// A shell for core tests: keeps windows as records, records every call as a
// line ("show pet", "emit_to chat reply-heard {...}"), fails the operations
// it is told to fail, and lets a test play a page's invoke. While it plays
// the loop (an invoke, posted work, a window event, deep links) the calling
// thread is marked as the main thread, so blocking work there aborts.
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/shell.h"

namespace tulv::testing {

// Window options with a label and the shell's defaults.
shell::WindowOptions named_window(std::string label, bool visible = true);

class FakeShell : public shell::Shell {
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
    struct Emitted {
        std::optional<std::string> target;  // none: every window
        std::string event;
        std::string payload;
    };

    // The next call of `operation` ("create_window", "show", ...) fails with
    // `error`; `always` makes it fail until cleared. A failing "emit" throws
    // the error, as a shell that rejects the event.
    void fail_next(std::string operation, std::string error, bool always = false);
    void clear_failures();

    // Plays a page's invoke through the installed handler; returns the
    // answer when it came synchronously.
    std::optional<shell::InvokeResult> invoke(std::string label, std::string command, std::string body = "{}",
                                       shell::BodyKind kind = shell::BodyKind::json);
    // Plays a page's invoke and hands the answer to `reply` whenever it
    // comes (a command that runs as a task answers from its thread).
    void invoke_then(std::string label, std::string command, std::string body, shell::InvokeReply reply);
    void deliver_deep_links(std::vector<std::string> urls);
    // Runs the posted work in order (the fake has no loop of its own).
    void drain_main();
    // Drops the main-loop work nobody will run: what it holds (a task's
    // wake-up, say) must go while the runtime it belongs to still exists.
    void drop_main();
    void fire_window_event(shell::WindowEvent& event);
    // Plays a drag over a window as the shell reports it (main thread).
    void play_file_drag(const shell::FileDrag& drag);

    // Written under `record_mutex`: events come from any thread, as the real
    // shell takes them (it carries them to its loop). Read them once the
    // threads that emit are quiet.
    std::vector<std::string> calls;
    std::vector<Emitted> emitted;
    std::mutex record_mutex;
    // `known_visibility` reads this from any thread, as the pet's hit-testing
    // polls it, so the fake's own members add, remove, show and hide windows
    // under `windows_mutex`. A test that changes the map itself does it while
    // no such thread runs, or holds the mutex.
    std::map<std::string, Window, std::less<>> windows;
    mutable std::mutex windows_mutex;
    std::vector<shell::Monitor> monitor_list{{"Fake-1", {0, 0}, {1920, 1080}, {0, 0}, {1920, 1040}, 1.0, true}};
    shell::PhysicalPosition cursor{100, 100};
    bool left_button = false;
    bool composited = true;
    struct StreamRouteEntry {
        shell::StreamRoute route;
        shell::StreamCaps caps;
    };
    std::map<std::string, StreamRouteEntry> stream_routes;
    std::vector<std::string> asset_files;
    int exit_events = 0;
    // The clipboard's last picture; the size it reads back (none: the
    // picture's own).
    std::optional<shell::SharedRgba> clipboard;
    std::optional<shell::PhysicalSize> clipboard_reads_back;
    // The file dialogs asked for, and what each answers (none: cancelled).
    std::vector<os::FileDialog> file_dialogs;
    os::FileChoice file_answer;
    std::vector<shell::Notification> notifications;

    // Shell.
    int run() override;
    void quit() override;
    void post_to_main(std::function<void()> work) override;
    void set_invoke_handler(shell::InvokeHandler handler) override { m_invoke = std::move(handler); }
    void set_window_event_handler(std::function<void(shell::WindowEvent&)> handler) override {
        m_window_events = std::move(handler);
    }
    void set_exit_handler(std::function<void()> handler) override { m_exit = std::move(handler); }
    void set_deep_link_handler(std::function<void(std::vector<std::string>)> handler) override {
        m_deep_links = std::move(handler);
    }
    void set_permission_handler(std::function<bool(const shell::PermissionAsk&)> handler) override {
        m_permission_handler = std::move(handler);
    }
    // The shell's answer to a page's permission request (false without a handler).
    bool ask_permission(const shell::PermissionAsk& ask) const {
        return m_permission_handler && m_permission_handler(ask);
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
    Result<> set_focusable(std::string_view label, bool focusable) override;
    Result<> set_ignore_cursor_events(std::string_view label, bool ignore) override;
    Result<> set_input_shape(std::string_view label, std::vector<shell::Rect> rects) override;
    Result<> set_visible_shape(std::string_view label, std::vector<shell::Rect> rects) override;
    Result<> set_physical_shape(std::string_view label, std::vector<shell::Rect> rects) override;
    Result<> set_position(std::string_view label, shell::PhysicalPosition position) override;
    Result<> set_size(std::string_view label, shell::PhysicalSize size) override;
    Result<> begin_drag(std::string_view label) override;
    Result<shell::PhysicalPosition> outer_position(std::string_view label) const override;
    Result<shell::PhysicalSize> inner_size(std::string_view label) const override;
    Result<double> scale_factor(std::string_view label) const override;
    Result<bool> is_visible(std::string_view label) const override;
    std::optional<bool> known_visibility(std::string_view label) const override;
    std::vector<shell::Monitor> monitors() const override { return monitor_list; }
    std::vector<shell::Monitor> known_monitors() const override { return monitor_list; }
    bool is_composited() const override { return composited; }
    shell::PhysicalPosition cursor_position() const override { return cursor; }
    bool left_button_down() const override { return left_button; }
    void emit(std::string event, std::string payload_json) override;
    void emit_to(std::string label, std::string event, std::string payload_json) override;
    void register_stream_route(std::string prefix, shell::StreamRoute route, shell::StreamCaps caps) override;
    void allow_asset_file(std::string path) override;
    std::string media_origin() const override { return "http://127.0.0.1:1"; }
    std::string media_stream_base() const override { return "http://127.0.0.1:1/token/stream"; }
    Result<> open_external(std::string_view url) override;
    Result<> open_file(std::string_view path) override;
    void set_file_drag_handler(std::function<void(const shell::FileDrag&)> handler) override {
        m_file_drags = std::move(handler);
    }
    Result<> reveal_file(std::string_view path) override;
    Result<> notify(const shell::Notification& notification) override;
    void put_clipboard_image(shell::SharedRgba image, std::function<void(Result<shell::PhysicalSize>)> done) override;
    Result<> put_clipboard_text(std::string_view text) override;
    void ask_file(std::string_view owner, os::FileDialog dialog, os::FileDialogDone done) override;
    void evaluate_script(std::string_view label, std::string body,
                         std::function<void(Result<std::string>)> done) override;

private:
    Result<> check(std::string_view operation, std::string line);
    Result<> remove_window(std::string_view label);
    Result<Window*> find(std::string_view label);
    Result<const Window*> find(std::string_view label) const;

    struct Failure {
        std::string error;
        bool always = false;
    };
    std::map<std::string, Failure, std::less<>> m_failures;
    // Tasks post from their own threads; the test thread drains.
    std::mutex m_posted_mutex;
    std::deque<std::function<void()>> m_posted;
    shell::InvokeHandler m_invoke;
    std::function<void(shell::WindowEvent&)> m_window_events;
    std::function<void()> m_exit;
    std::function<void(std::vector<std::string>)> m_deep_links;
    std::function<void(const shell::FileDrag&)> m_file_drags;
    std::function<bool(const shell::PermissionAsk&)> m_permission_handler;
    bool m_quit = false;
};

}  // namespace tulv::testing
