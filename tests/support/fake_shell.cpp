#include "fake_shell.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "base/threads.h"

namespace tulv::testing {
namespace {

// Calls come from any thread, as the real shell takes them.
void record_call(FakeShell& shell, std::string line) {
    std::lock_guard lock(shell.record_mutex);
    shell.calls.push_back(std::move(line));
}

}  // namespace

shell::WindowOptions named_window(std::string label, bool visible) {
    shell::WindowOptions o;
    o.label = std::move(label);
    o.visible = visible;
    return o;
}

void FakeShell::fail_next(std::string operation, std::string error, bool always) {
    m_failures[std::move(operation)] = Failure{std::move(error), always};
}

void FakeShell::clear_failures() { m_failures.clear(); }

Result<> FakeShell::check(std::string_view operation, std::string line) {
    std::lock_guard lock(record_mutex);
    calls.push_back(std::move(line));
    auto it = m_failures.find(operation);
    if (it == m_failures.end()) return {};
    auto error = it->second.error;
    if (!it->second.always) m_failures.erase(it);
    return fail(error);
}

Result<FakeShell::Window*> FakeShell::find(std::string_view label) {
    // Window state belongs to the loop's thread, as in the real shell.
    threads::assert_main_thread("a window operation");
    auto it = windows.find(label);
    if (it == windows.end()) return fail("找不到窗口 " + std::string(label) + "。");
    return &it->second;
}

Result<const FakeShell::Window*> FakeShell::find(std::string_view label) const {
    auto it = windows.find(label);
    if (it == windows.end()) return fail("找不到窗口 " + std::string(label) + "。");
    return &it->second;
}

std::optional<shell::InvokeResult> FakeShell::invoke(std::string label, std::string command, std::string body,
                                              shell::BodyKind kind) {
    if (!m_invoke) return std::nullopt;
    // A page's command runs where the loop runs: the thread may not block.
    threads::MainThreadScope loop;
    auto answer = std::make_shared<std::optional<shell::InvokeResult>>();
    m_invoke(shell::InvokeRequest{std::move(label), std::move(command), kind, std::move(body)},
             [answer](shell::InvokeResult r) { *answer = std::move(r); });
    return *answer;
}

void FakeShell::invoke_then(std::string label, std::string command, std::string body, shell::InvokeReply reply) {
    threads::MainThreadScope loop;
    if (!m_invoke) return reply(std::unexpected(std::string("no invoke handler")));
    m_invoke(shell::InvokeRequest{std::move(label), std::move(command), shell::BodyKind::json, std::move(body)},
             std::move(reply));
}

void FakeShell::deliver_deep_links(std::vector<std::string> urls) {
    threads::MainThreadScope loop;
    emit(std::string(shell::kDeepLinkEvent), nlohmann::json(urls).dump());
    if (m_deep_links) m_deep_links(std::move(urls));
}

void FakeShell::drop_main() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(m_posted_mutex);
        dropped.swap(m_posted);
    }
}

void FakeShell::drain_main() {
    threads::MainThreadScope loop;
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard lock(m_posted_mutex);
            if (m_posted.empty()) return;
            work = std::move(m_posted.front());
            m_posted.pop_front();
        }
        work();
    }
}

void FakeShell::fire_window_event(shell::WindowEvent& event) {
    threads::MainThreadScope loop;
    if (m_window_events) m_window_events(event);
    if (event.kind == shell::WindowEventKind::close_requested && !event.prevent_close) {
        std::lock_guard lock(windows_mutex);
        windows.erase(event.label);
    }
}

int FakeShell::run() {
    record_call(*this, "run");
    for (;;) {
        drain_main();
        std::lock_guard lock(m_posted_mutex);
        if (m_quit || m_posted.empty()) break;
    }
    ++exit_events;
    if (m_exit) m_exit();
    return 0;
}

void FakeShell::quit() {
    record_call(*this, "quit");
    std::lock_guard lock(m_posted_mutex);
    m_quit = true;
}

void FakeShell::post_to_main(std::function<void()> work) {
    std::lock_guard lock(m_posted_mutex);
    m_posted.push_back(std::move(work));
}

Result<> FakeShell::create_window(const shell::WindowOptions& options) {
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

std::vector<std::string> FakeShell::window_labels() const {
    std::vector<std::string> out;
    for (const auto& [label, w] : windows) out.push_back(label);
    return out;
}

#define FAKE_WINDOW_OP(name, body)                                   \
    Result<> FakeShell::name(std::string_view label) {               \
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
Result<> FakeShell::hide(std::string_view label) {
    TRY(check("hide", "hide " + std::string(label)));
    auto* w = TRY(find(label));
    if (w->options.ends_when_hidden) return remove_window(label);
    std::lock_guard lock(windows_mutex);
    w->visible = false;
    return {};
}

Result<> FakeShell::close(std::string_view label) {
    TRY(check("close", "close " + std::string(label)));
    return remove_window(label);
}

Result<> FakeShell::destroy(std::string_view label) {
    TRY(check("destroy", "destroy " + std::string(label)));
    return remove_window(label);
}

// The window goes at once; the core hears `destroyed`.
Result<> FakeShell::remove_window(std::string_view label) {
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

Result<> FakeShell::set_focusable(std::string_view label, bool focusable) {
    TRY(check("set_focusable", "set_focusable " + std::string(label) + (focusable ? " true" : " false")));
    TRY(find(label))->focusable = focusable;
    return {};
}

Result<> FakeShell::set_ignore_cursor_events(std::string_view label, bool ignore) {
    TRY(check("set_ignore_cursor_events",
              "set_ignore_cursor_events " + std::string(label) + (ignore ? " true" : " false")));
    TRY(find(label))->ignore_cursor = ignore;
    return {};
}

Result<> FakeShell::set_input_shape(std::string_view label, std::vector<shell::Rect> rects) {
    TRY(check("set_input_shape", "set_input_shape " + std::string(label) + " " + std::to_string(rects.size())));
    TRY(find(label))->input_shape = std::move(rects);
    return {};
}

Result<> FakeShell::set_visible_shape(std::string_view label, std::vector<shell::Rect> rects) {
    TRY(check("set_visible_shape", "set_visible_shape " + std::string(label) + " " + std::to_string(rects.size())));
    TRY(find(label))->visible_shape = std::move(rects);
    return {};
}

Result<> FakeShell::set_physical_shape(std::string_view label, std::vector<shell::Rect> rects) {
    TRY(check("set_physical_shape", "set_physical_shape " + std::string(label) + " " + std::to_string(rects.size())));
    TRY(find(label))->physical_shape = std::move(rects);
    return {};
}

Result<> FakeShell::set_position(std::string_view label, shell::PhysicalPosition p) {
    TRY(check("set_position",
              "set_position " + std::string(label) + " " + std::to_string(p.x) + "," + std::to_string(p.y)));
    TRY(find(label))->position = p;
    return {};
}

Result<> FakeShell::set_size(std::string_view label, shell::PhysicalSize s) {
    TRY(check("set_size",
              "set_size " + std::string(label) + " " + std::to_string(s.width) + "x" + std::to_string(s.height)));
    TRY(find(label))->size = s;
    return {};
}

Result<shell::PhysicalPosition> FakeShell::outer_position(std::string_view label) const {
    return TRY(find(label))->position;
}

Result<shell::PhysicalSize> FakeShell::inner_size(std::string_view label) const { return TRY(find(label))->size; }

Result<double> FakeShell::scale_factor(std::string_view label) const { return TRY(find(label))->scale; }

Result<bool> FakeShell::is_visible(std::string_view label) const { return TRY(find(label))->visible; }

std::optional<bool> FakeShell::known_visibility(std::string_view label) const {
    std::lock_guard lock(windows_mutex);
    const auto it = windows.find(label);
    if (it == windows.end()) return std::nullopt;
    return it->second.visible;
}

void FakeShell::emit(std::string event, std::string payload_json) {
    // The interface has no failure result: a rejected event throws.
    if (auto sent = check("emit", "emit " + event + " " + payload_json); !sent) throw std::runtime_error(sent.error());
    std::lock_guard lock(record_mutex);
    emitted.push_back({std::nullopt, std::move(event), std::move(payload_json)});
}

void FakeShell::emit_to(std::string label, std::string event, std::string payload_json) {
    std::lock_guard lock(record_mutex);
    calls.push_back("emit_to " + label + " " + event + " " + payload_json);
    emitted.push_back({std::move(label), std::move(event), std::move(payload_json)});
}

void FakeShell::register_stream_route(std::string prefix, shell::StreamRoute route, shell::StreamCaps caps) {
    record_call(*this, "register_stream_route " + prefix);
    stream_routes[std::move(prefix)] = {std::move(route), caps};
}

void FakeShell::allow_asset_file(std::string path) {
    record_call(*this, "allow_asset_file " + path);
    asset_files.push_back(std::move(path));
}

Result<> FakeShell::open_external(std::string_view url) { return check("open_external", "open_external " + std::string(url)); }

Result<> FakeShell::put_clipboard_text(std::string_view text) {
    return check("put_clipboard_text", "put_clipboard_text " + std::string(text));
}

Result<> FakeShell::open_file(std::string_view path) { return check("open_file", "open_file " + std::string(path)); }

void FakeShell::play_file_drag(const shell::FileDrag& drag) {
    if (m_file_drags) m_file_drags(drag);
}

Result<> FakeShell::reveal_file(std::string_view path) { return check("reveal_file", "reveal_file " + std::string(path)); }

Result<> FakeShell::notify(const shell::Notification& notification) {
    TRY(check("notify", "notify " + notification.title));
    notifications.push_back(notification);
    return {};
}

void FakeShell::put_clipboard_image(shell::SharedRgba image, std::function<void(Result<shell::PhysicalSize>)> done) {
    auto r = check("put_clipboard_image",
                   "put_clipboard_image " + std::to_string(image.width) + "x" + std::to_string(image.height));
    if (!r) return done(fail(r.error()));
    clipboard = image;
    done(clipboard_reads_back.value_or(shell::PhysicalSize{int(image.width), int(image.height)}));
}

void FakeShell::ask_file(std::string_view owner, os::FileDialog dialog, os::FileDialogDone done) {
    auto r = check("ask_file", "ask_file " + std::string(owner));
    if (!r) return done(fail(r.error()));
    file_dialogs.push_back(std::move(dialog));
    done(file_answer);
}

void FakeShell::evaluate_script(std::string_view label, std::string, std::function<void(Result<std::string>)> done) {
    auto r = check("evaluate_script", "evaluate_script " + std::string(label));
    if (!r) return done(fail(r.error()));
    done(std::string("null"));
}

}  // namespace tulv::testing
