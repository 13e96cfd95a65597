#include "shell/shell_linux.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <deque>
#include <map>
#include <nlohmann/json.hpp>

#include "shell/config.h"
#include "base/guarded.h"
#include "base/identity.h"
#include "base/threads.h"
#include "log/logger.h"
#include "os/file_dialog_linux.h"
#include "os/glib_ptr_linux.h"
#include "shell/bridge.h"
#include "shell/clipboard_linux.h"
#include "shell/file_drag_linux.h"
#include "shell/image_outputs_linux.h"
#include "shell/invoke_gate.h"
#include "shell/main_loop_linux.h"
#include "shell/media_server.h"
#include "shell/notifications_linux.h"
#include "shell/opener_linux.h"
#include "shell/page_restart.h"
#include "shell/screen_linux.h"
#include "shell/window_icon.h"
#include "shell/x_shape_linux.h"

namespace tulv::shell {
namespace {

using nlohmann::json;

// Events a page that never announces readiness can hold back; past this the
// oldest are dropped so that a broken page cannot grow the queue forever.
constexpr std::size_t kMaxPendingEvents = 4096;

// How long a closed window's page may take to leave before it counts as no
// longer answering (and is ended once no other page loads).
constexpr std::chrono::seconds kRetireLimit{5};

struct RegionDestroy {
    void operator()(cairo_region_t* r) const { cairo_region_destroy(r); }
};
using RegionPtr = std::unique_ptr<cairo_region_t, RegionDestroy>;

std::atomic<bool> g_shell_started{false};

using log::LogLevel;

void log_shell(LogLevel level, std::string_view event, json data) {
    log::log_process_event(level, event, std::move(data));
}

std::string json_text(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

void finish_request(WebKitURISchemeRequest* request, const ProtocolResponse& answer) {
    GBytes* bytes = g_bytes_new(answer.body.data(), answer.body.size());
    glib::Ref<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    glib::Ref<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(answer.body.size())));
    webkit_uri_scheme_response_set_status(response.get(), answer.status, nullptr);
    if (auto type = answer.header("Content-Type")) webkit_uri_scheme_response_set_content_type(response.get(), type->c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& h : answer.headers) soup_message_headers_append(headers, h.name.c_str(), h.value.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

ProtocolResponse json_answer(std::uint16_t status, std::string body) {
    return protocol_response(status, {{"Content-Type", "application/json"}}, std::move(body));
}

// An invoke waiting for its answer. Answered once; when the reply is dropped
// unanswered, the page still gets an error instead of a fetch that never
// ends. The request object is touched only on the main thread.
struct PendingInvoke {
    WebKitURISchemeRequest* request;
    std::atomic<bool> answered{false};

    explicit PendingInvoke(WebKitURISchemeRequest* r) : request(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(r))) {}
    PendingInvoke(const PendingInvoke&) = delete;
    PendingInvoke& operator=(const PendingInvoke&) = delete;
    ~PendingInvoke() {
        auto* r = request;
        bool unanswered = !answered.load();
        post_to_main_loop([r, unanswered] {
            if (unanswered) finish_request(r, json_answer(500, error_body("命令没有给出回答。")));
            g_object_unref(r);
        });
    }
};

// The largest body a command takes: a rendered screenshot of 512 MiB of
// pixels and its 8-byte header. Larger ones are refused before they are
// held in memory.
constexpr std::size_t kInvokeBodyLimit = 536'870'920;

// WebKit hands the body of a fetch as a stream over bytes it already holds,
// so reading it here does not wait on the page.
Result<std::string> read_body(WebKitURISchemeRequest* request, std::optional<std::string_view> length) {
    if (length && !length->empty() && length->find_first_not_of("0123456789") == std::string_view::npos &&
        (length->size() > 12 || std::stoull(std::string(*length)) > kInvokeBodyLimit))
        return fail("命令参数过大。");
    glib::Ref<GInputStream> body(webkit_uri_scheme_request_get_http_body(request));
    std::string out;
    if (!body) return out;
    char chunk[65536];
    for (;;) {
        GError* error = nullptr;
        gssize n = g_input_stream_read(body.get(), chunk, sizeof chunk, nullptr, &error);
        if (n < 0) {
            std::string text = error ? error->message : "unknown";
            g_clear_error(&error);
            return fail("读取命令参数失败：" + text);
        }
        if (n == 0) return out;
        if (out.size() + static_cast<std::size_t>(n) > kInvokeBodyLimit) return fail("命令参数过大。");
        out.append(chunk, static_cast<std::size_t>(n));
    }
}

std::optional<std::string> request_header(WebKitURISchemeRequest* request, const char* name) {
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    if (!headers) return std::nullopt;
    const char* value = soup_message_headers_get_one(headers, name);
    if (!value) return std::nullopt;
    return std::string(value);
}

RegionPtr region_from(const std::vector<Rect>& rects) {
    RegionPtr region(cairo_region_create());
    for (const auto& r : rects) {
        cairo_rectangle_int_t c{r.x, r.y, r.width, r.height};
        cairo_region_union_rectangle(region.get(), &c);
    }
    return region;
}

// Full screen on the GDK monitor that holds the point (the first one when
// none does): set before mapping, the window manager places it there at once.
void fullscreen_on_monitor(GtkWindow* window, PhysicalPosition point) {
    GdkDisplay* display = gdk_display_get_default();
    GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window));
    const int count = gdk_display_get_n_monitors(display);
    int chosen = 0;
    for (int i = 0; i < count; ++i) {
        GdkRectangle area{};
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        gdk_monitor_get_geometry(monitor, &area);
        const int scale = gdk_monitor_get_scale_factor(monitor);
        const int x = point.x / std::max(1, scale), y = point.y / std::max(1, scale);
        if (x >= area.x && x < area.x + area.width && y >= area.y && y < area.y + area.height) {
            chosen = i;
            break;
        }
    }
    gtk_window_fullscreen_on_monitor(window, screen, chosen);
}

WindowEvent window_event(WindowEventKind kind, const std::string& label) {
    WindowEvent e;
    e.kind = kind;
    e.label = label;
    return e;
}

// In the middle of the primary display's work area (GDK's first display
// where none is marked primary), never above or left of it. GTK's own
// centring takes the display under the pointer instead.
void centre_on_primary(GtkWindow* window, LogicalSize size) {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return;
    GdkRectangle work;
    gdk_monitor_get_workarea(monitor, &work);
    const int width = int(std::lround(size.width)), height = int(std::lround(size.height));
    gtk_window_move(window, work.x + std::max(0, (work.width - width) / 2), work.y + std::max(0, (work.height - height) / 2));
}

bool is_external_scheme(std::string_view uri) {
    return uri.starts_with("http://") || uri.starts_with("https://") || uri.starts_with("mailto:");
}

// Creates `folder` (its parents as needed) private to the user, also when an
// earlier run or another tool made it with a wider mode.
Result<> make_private_folder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec || ::chmod(folder.c_str(), 0700) != 0) return fail("无法创建网页数据目录：" + folder.string());
    return {};
}

// The pages keep their own preferences (the chosen locale among them) in
// local storage, so it lives on disk under `dir` with IndexedDB and the
// caches: the player's data, private like the rest of the data root. Without
// a folder, or when it cannot be made, nothing is kept beyond this run.
glib::Ref<WebKitWebsiteDataManager> website_data_manager(const std::filesystem::path& dir) {
    if (dir.empty()) return glib::Ref<WebKitWebsiteDataManager>(webkit_website_data_manager_new_ephemeral());
    const auto data = dir / "data", cache = dir / "cache";
    for (const auto& folder : {dir, data, cache}) {
        if (auto made = make_private_folder(folder); !made) {
            log_shell(LogLevel::warn, "web_data_unavailable", json{{"error", made.error()}});
            return glib::Ref<WebKitWebsiteDataManager>(webkit_website_data_manager_new_ephemeral());
        }
    }
    return glib::Ref<WebKitWebsiteDataManager>(webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
}

// The view every window's view is related to, so that all windows share its
// web process. No window owns it and it lives as long as the shell: a view
// whose related view goes away before it has loaded stays dead, and a window
// that closes as another opens must not take the newcomer with it.
class ProcessAnchor {
public:
    explicit ProcessAnchor(WebKitWebContext* context)
        : m_view(WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new_with_context(context)))) {
        webkit_web_view_load_uri(m_view, "about:blank");
    }
    ~ProcessAnchor() {
        gtk_widget_destroy(GTK_WIDGET(m_view));
        g_object_unref(m_view);
    }
    ProcessAnchor(const ProcessAnchor&) = delete;
    ProcessAnchor& operator=(const ProcessAnchor&) = delete;
    WebKitWebView* view() const { return m_view; }

private:
    WebKitWebView* m_view;
};

class LinuxShell;

struct WindowState {
    LinuxShell* shell = nullptr;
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

    void disconnect() {
        file_drags.reset();
        for (auto [object, id] : handlers)
            if (g_signal_handler_is_connected(object, id)) g_signal_handler_disconnect(object, id);
        handlers.clear();
    }
};

class LinuxShell final : public Shell,
                         public LinuxScreen,
                         public LinuxClipboard,
                         public LinuxOpener,
                         public LinuxNotifier {
public:
    LinuxShell(ShellConfig config, GtkApplication* app, std::unique_ptr<MediaServer> media)
        : m_config(std::move(config)), m_app(app), m_media(std::move(media)) {
        m_policy = shell::web_assets::policy_with_script_hashes(
            shell::config::content_security_policy(m_config.policy_template, m_media->origin()),
            m_config.assets.script_hashes);
        // One data manager for every window: local storage of the app origin
        // is shared between them.
        auto data = website_data_manager(m_config.web_data_dir);
        m_context.reset(webkit_web_context_new_with_website_data_manager(data.get()));
        auto* security = webkit_web_context_get_security_manager(m_context.get());
        for (auto scheme : {shell::config::kAppScheme, shell::config::kInvokeScheme}) {
            std::string name(scheme);
            webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
            webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
        }
        webkit_web_context_register_uri_scheme(m_context.get(), std::string(shell::config::kAppScheme).c_str(),
                                               guarded<&LinuxShell::on_app_scheme>, this, nullptr);
        webkit_web_context_register_uri_scheme(m_context.get(), std::string(shell::config::kInvokeScheme).c_str(),
                                               guarded<&LinuxShell::on_invoke_scheme>, this, nullptr);
        m_anchor = std::make_unique<ProcessAnchor>(m_context.get());
        m_command_line_handler =
            g_signal_connect(m_app.get(), "command-line", G_CALLBACK(guarded<&LinuxShell::on_command_line>), this);
        // Whether a compositing manager runs decides whether a transparent
        // window can be shown (the entrance asks): its coming and going is
        // logged, as GDK learns of it from the X server.
        m_composited_handler = g_signal_connect(gdk_screen_get_default(), "composited-changed",
                                                G_CALLBACK(guarded<&LinuxShell::on_composited_changed>), nullptr);
        // Reports made off the loop read the monitors from this snapshot.
        m_monitors_handler = g_signal_connect(gdk_screen_get_default(), "monitors-changed",
                                              G_CALLBACK(guarded<&LinuxShell::on_monitors_changed>), this);
        (void)monitors();
        g_application_hold(G_APPLICATION(m_app.get()));
    }

    ~LinuxShell() override {
        for (auto& [label, w] : m_windows) {
            w->disconnect();
            gtk_widget_destroy(w->window);
        }
        m_windows.clear();
        while (!m_retiring.empty()) finish_retiring(m_retiring.back().get());
        g_signal_handler_disconnect(m_app.get(), m_command_line_handler);
        g_signal_handler_disconnect(gdk_screen_get_default(), m_composited_handler);
        g_signal_handler_disconnect(gdk_screen_get_default(), m_monitors_handler);
        g_application_release(G_APPLICATION(m_app.get()));
        g_shell_started = false;
    }

    int run() override {
        std::vector<char*> argv;
        for (auto& a : m_config.arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        int status = g_application_run(G_APPLICATION(m_app.get()), static_cast<int>(argv.size() - 1), argv.data());
        if (!m_exited) {
            m_exited = true;
            if (m_exit) m_exit();
        }
        // The last copied picture stays on the clipboard only where a
        // clipboard manager takes it over.
        image_outputs::store_clipboard();
        // After the exit handler, which ends the tasks a stream route may
        // wait on.
        m_media->stop();
        return status;
    }

    void quit() override {
        post_to_main_loop([app = m_app.get(), alive = std::weak_ptr<bool>(m_alive)] {
            if (!alive.expired()) g_application_quit(G_APPLICATION(app));
        });
    }

    void post_to_main(std::function<void()> work) override { post_to_main_loop(std::move(work)); }

    void set_invoke_handler(InvokeHandler handler) override { m_invoke = std::move(handler); }
    void set_window_event_handler(std::function<void(WindowEvent&)> handler) override {
        m_window_events = std::move(handler);
    }
    void set_exit_handler(std::function<void()> handler) override { m_exit = std::move(handler); }
    void set_deep_link_handler(std::function<void(std::vector<std::string>)> handler) override {
        m_deep_links = std::move(handler);
    }
    void set_permission_handler(std::function<bool(const PermissionAsk&)> handler) override {
        m_permission_handler = std::move(handler);
    }

    Result<> create_window(const WindowOptions& options) override;

    std::vector<std::string> window_labels() const override {
        std::vector<std::string> out;
        for (const auto& [label, w] : m_windows) out.push_back(label);
        return out;
    }

    Result<> show(std::string_view label) override {
        auto* w = TRY(find(label));
        gtk_widget_show_all(w->window);
        return {};
    }
    Result<> hide(std::string_view label) override {
        auto* w = TRY(find(label));
        if (w->ends_when_hidden) {
            retire(std::string(label));
            return {};
        }
        gtk_widget_hide(w->window);
        return {};
    }
    Result<> close(std::string_view label) override {
        auto* w = TRY(find(label));
        gtk_window_close(GTK_WINDOW(w->window));
        return {};
    }
    Result<> destroy(std::string_view label) override {
        TRY(find(label));
        retire(std::string(label));
        return {};
    }
    Result<> minimize(std::string_view label) override {
        gtk_window_iconify(GTK_WINDOW(TRY(find(label))->window));
        return {};
    }
    Result<> unminimize(std::string_view label) override {
        gtk_window_deiconify(GTK_WINDOW(TRY(find(label))->window));
        return {};
    }
    Result<> focus(std::string_view label) override {
        take_focus(*TRY(find(label)));
        return {};
    }
    Result<> set_focusable(std::string_view label, bool focusable) override {
        auto* w = TRY(find(label));
        gtk_window_set_accept_focus(GTK_WINDOW(w->window), focusable);
        gtk_window_set_focus_on_map(GTK_WINDOW(w->window), focusable);
        return {};
    }
    Result<> set_ignore_cursor_events(std::string_view label, bool ignore) override {
        auto* w = TRY(find(label));
        w->ignore_cursor = ignore;
        apply_input_shape(*w);
        return {};
    }
    Result<> set_input_shape(std::string_view label, std::vector<Rect> rects) override {
        auto* w = TRY(find(label));
        w->input_shape = std::move(rects);
        apply_input_shape(*w);
        return {};
    }
    Result<> set_physical_shape(std::string_view label, std::vector<Rect> rects) override {
        return set_x_shape(TRY(find(label))->window, rects);
    }
    Result<> set_visible_shape(std::string_view label, std::vector<Rect> rects) override {
        auto* w = TRY(find(label));
        if (rects.empty()) {
            gtk_widget_shape_combine_region(w->window, nullptr);
        } else {
            auto region = region_from(rects);
            gtk_widget_shape_combine_region(w->window, region.get());
        }
        return {};
    }
    Result<> set_position(std::string_view label, PhysicalPosition p) override {
        auto* w = TRY(find(label));
        int scale = gtk_widget_get_scale_factor(w->window);
        gtk_window_move(GTK_WINDOW(w->window), p.x / scale, p.y / scale);
        return {};
    }
    Result<> set_size(std::string_view label, PhysicalSize s) override {
        auto* w = TRY(find(label));
        int scale = gtk_widget_get_scale_factor(w->window);
        int width = std::max(1, s.width / scale), height = std::max(1, s.height / scale);
        // A window the user cannot resize takes its size from its request.
        // Asked of the window, not of its web view: a web view once asked
        // for a size keeps the window from ever shrinking below it again
        // (measured: 585 px wide after asking for 570, then 555, then 540).
        if (!gtk_window_get_resizable(GTK_WINDOW(w->window))) gtk_widget_set_size_request(w->window, width, height);
        gtk_window_resize(GTK_WINDOW(w->window), width, height);
        return {};
    }
    Result<> begin_drag(std::string_view label) override {
        auto* w = TRY(find(label));
        GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
        int x = 0, y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        gtk_window_begin_move_drag(GTK_WINDOW(w->window), 1, x, y, gtk_get_current_event_time());
        return {};
    }
    Result<PhysicalPosition> outer_position(std::string_view label) const override {
        auto* w = TRY(find(label));
        int x = 0, y = 0;
        gtk_window_get_position(GTK_WINDOW(w->window), &x, &y);
        int scale = gtk_widget_get_scale_factor(w->window);
        return PhysicalPosition{x * scale, y * scale};
    }
    Result<PhysicalSize> inner_size(std::string_view label) const override {
        auto* w = TRY(find(label));
        int width = 0, height = 0;
        gtk_window_get_size(GTK_WINDOW(w->window), &width, &height);
        int scale = gtk_widget_get_scale_factor(w->window);
        return PhysicalSize{width * scale, height * scale};
    }
    Result<double> scale_factor(std::string_view label) const override {
        return static_cast<double>(gtk_widget_get_scale_factor(TRY(find(label))->window));
    }
    Result<bool> is_visible(std::string_view label) const override {
        return static_cast<bool>(gtk_widget_get_visible(TRY(find(label))->window));
    }
    std::optional<bool> known_visibility(std::string_view label) const override {
        auto visibility = m_visibility.lock_ignoring_poison();
        const auto it = visibility->find(label);
        if (it == visibility->end()) return std::nullopt;
        return it->second;
    }

    // Any thread; delivered on the main thread, skipped when the shell is
    // gone by then.
    void emit(std::string event, std::string payload_json) override {
        post_to_main_loop([this, alive = std::weak_ptr<bool>(m_alive), event = std::move(event),
                           payload = std::move(payload_json)] {
            if (alive.expired()) return;
            for (auto& [label, w] : m_windows) deliver(*w, event, payload);
        });
    }
    void emit_to(std::string label, std::string event, std::string payload_json) override {
        post_to_main_loop([this, alive = std::weak_ptr<bool>(m_alive), label = std::move(label),
                           event = std::move(event), payload = std::move(payload_json)] {
            if (alive.expired()) return;
            auto it = m_windows.find(label);
            if (it == m_windows.end()) return;
            deliver(*it->second, event, payload);
        });
    }

    void register_stream_route(std::string prefix, StreamRoute route, StreamCaps caps) override {
        m_media->register_stream_route(std::move(prefix), std::move(route), caps);
    }
    void allow_asset_file(std::string path) override { m_media->allow_asset_file(std::move(path)); }
    std::string media_origin() const override { return m_media->origin(); }
    std::string media_stream_base() const override { return m_media->origin() + "/" + m_media->token() + "/stream"; }

    void set_file_drag_handler(std::function<void(const FileDrag&)> handler) override {
        m_file_drags = std::move(handler);
    }

    void ask_file(std::string_view owner, os::FileDialog dialog, os::FileDialogDone done) override {
        threads::assert_main_thread("file dialog");
        auto w = find(owner);
        if (!w) return done(fail(w.error()));
        os::file_dialog::show(GTK_WINDOW((*w)->window), dialog, std::move(done));
    }

    void evaluate_script(std::string_view label, std::string body,
                         std::function<void(Result<std::string>)> done) override;

private:
    using ScriptDone = std::function<void(Result<std::string>)>;
    static void on_script_done(GObject* object, GAsyncResult* result, gpointer data);
    static void on_app_scheme(WebKitURISchemeRequest* request, gpointer self);
    static void on_invoke_scheme(WebKitURISchemeRequest* request, gpointer self);
    static int on_command_line(GApplication* app, GApplicationCommandLine* line, gpointer self);
    static void on_composited_changed(GdkScreen* screen, gpointer data);
    static void on_monitors_changed(GdkScreen* screen, gpointer data);
    static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer data);
    static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data);
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data);
    static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                          gpointer data);
    static gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer data);
    static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer data);
    static void on_destroy(GtkWidget* widget, gpointer data);
    static void on_retired_load(WebKitWebView* view, WebKitLoadEvent event, gpointer data);
    static gboolean on_focus_change(GtkWidget* widget, GdkEventFocus* event, gpointer data);
    static void on_scale_changed(GObject* object, GParamSpec* spec, gpointer data);
    static void on_visible_changed(GObject* object, GParamSpec* spec, gpointer data);
    // Main thread: the record `known_visibility` reads (nullopt: gone).
    void note_visibility(std::string_view label, std::optional<bool> visible) {
        auto visibility = m_visibility.lock_ignoring_poison();
        if (visible)
            visibility->insert_or_assign(std::string(label), *visible);
        else if (const auto it = visibility->find(label); it != visibility->end())
            visibility->erase(it);
    }

    // Every window operation comes through here: GTK's objects are the main
    // thread's alone.
    Result<WindowState*> find(std::string_view label) const {
        threads::assert_main_thread("window operation");
        auto it = m_windows.find(label);
        if (it == m_windows.end()) return fail("找不到窗口 " + std::string(label) + "。");
        return it->second.get();
    }
    WindowState* find_view(WebKitWebView* view) const {
        for (const auto& [label, w] : m_windows)
            if (w->view == view) return w.get();
        return nullptr;
    }

    // A page torn down while another page of the shared web process loads
    // leaves that process spinning, with every window in it frozen
    // (WebKitGTK 2.50); a page that first navigates away is torn down in
    // order. So a closing window leaves the list at once (its label is free
    // again and the core hears `destroyed`), hides, loads about:blank, and is
    // destroyed once that has loaded. A page that has not left after five
    // seconds no longer answers; it is ended too, but only while no other
    // page loads: on a busy machine about:blank alone can take that long,
    // and the shared process froze for good, every window with it, where a
    // window opened just as such a page was being ended.
    void retire(const std::string& label) {
        auto node = m_windows.extract(label);
        if (node.empty()) return;
        auto& w = *node.mapped();
        w.disconnect();
        note_visibility(label, std::nullopt);
        gtk_widget_hide(w.window);
        w.handlers.emplace_back(w.view, g_signal_connect(w.view, "load-changed",
                                                         G_CALLBACK(guarded<&LinuxShell::on_retired_load>), &w));
        webkit_web_view_load_uri(w.view, "about:blank");
        post_to_main_loop([this, alive = std::weak_ptr<bool>(m_alive), state = &w] {
            if (!alive.expired()) mark_overdue(state);
        }, kRetireLimit);
        m_retiring.push_back(std::move(node.mapped()));
        WindowEvent e = window_event(WindowEventKind::destroyed, label);
        fire(e);
    }

    void mark_overdue(WindowState* state) {
        auto it = std::ranges::find_if(m_retiring, [state](const auto& w) { return w.get() == state; });
        if (it == m_retiring.end()) return;
        (*it)->overdue = true;
        end_overdue_pages();
    }

    // Whether a page is loading whose load an ending page could freeze: a
    // window's, or a closed one's that is still leaving in time.
    bool a_page_loads() const {
        for (const auto& [label, w] : m_windows)
            if (webkit_web_view_is_loading(w->view)) return true;
        return std::ranges::any_of(m_retiring,
                                   [](const auto& w) { return !w->overdue && webkit_web_view_is_loading(w->view); });
    }

    // Ends the overdue pages once no page loads: asked again after the end
    // of every load, from the loop, when the view no longer counts itself
    // as loading.
    void end_overdue_pages_later() {
        if (m_retiring.empty()) return;
        post_to_main_loop([this, alive = std::weak_ptr<bool>(m_alive)] {
            if (!alive.expired()) end_overdue_pages();
        });
    }

    void end_overdue_pages() {
        if (a_page_loads()) return;
        std::vector<WindowState*> due;
        for (const auto& w : m_retiring)
            if (w->overdue) due.push_back(w.get());
        for (auto* w : due) {
            log_shell(LogLevel::warn, "closed_page_ended", json{{"label", w->label}});
            finish_retiring(w);
        }
    }

    void finish_retiring(WindowState* state) {
        auto it = std::ranges::find_if(m_retiring, [state](const auto& w) { return w.get() == state; });
        if (it == m_retiring.end()) return;
        auto w = std::move(*it);
        m_retiring.erase(it);
        w->disconnect();
        gtk_widget_destroy(w->window);
    }

    // The pieces of `create_window`: the view (its process, settings and
    // user script), its signals, and its first mapping.
    WebKitWebView* new_web_view(const WindowOptions& o);
    void connect_window(WindowState& w);
    void map_first(WindowState& w, const WindowOptions& o);

    // Raises the window and gives the keyboard to its page.
    static void take_focus(WindowState& w) {
        gtk_window_present(GTK_WINDOW(w.window));
        gtk_widget_grab_focus(GTK_WIDGET(w.view));
    }

    void fire(WindowEvent& event) {
        if (m_window_events) m_window_events(event);
    }

    void apply_input_shape(WindowState& w) {
        if (w.ignore_cursor) {
            auto empty = region_from({});
            gtk_widget_input_shape_combine_region(w.window, empty.get());
        } else if (w.input_shape.empty()) {
            gtk_widget_input_shape_combine_region(w.window, nullptr);
        } else {
            auto region = region_from(w.input_shape);
            gtk_widget_input_shape_combine_region(w.window, region.get());
        }
    }

    void deliver(WindowState& w, const std::string& event, const std::string& payload) {
        auto script = "window.__TULV__&&window.__TULV__.dispatch(" + json_text(event) + "," + payload + ");";
        if (!w.ready) {
            if (w.pending.size() >= kMaxPendingEvents) w.pending.pop_front();
            w.pending.push_back(std::move(script));
            return;
        }
        run_script(w, script);
    }

    static void run_script(WindowState& w, const std::string& script) {
        webkit_web_view_evaluate_javascript(w.view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
    }

    void mark_ready(WindowState& w) {
        w.ready = true;
        while (!w.pending.empty()) {
            run_script(w, w.pending.front());
            w.pending.pop_front();
        }
    }

    void handle_deep_links(std::vector<std::string> urls) {
        if (urls.empty()) return;
        emit(std::string(kDeepLinkEvent), json_text(json(urls)));
        if (m_deep_links) m_deep_links(std::move(urls));
    }

    std::string user_script(const std::string& label) const {
        // Installed at document start of every page: the front end's own
        // installer of the page globals (embedded with the build), which acts
        // only in pages of the app origin, so no other page learns the media
        // token. A table without it (a test's own) installs nothing.
        if (m_config.assets.dispatcher.empty()) return {};
        const json config{{"protocol", std::string(shell::config::kAppScheme) + ":"},
                          {"label", label},
                          {"mediaOrigin", m_media->origin()},
                          {"mediaToken", m_media->token()}};
        return "(" + std::string(m_config.assets.dispatcher) + ")(window," + json_text(config) + ");";
    }

    ShellConfig m_config;
    glib::Ref<GtkApplication> m_app;
    std::unique_ptr<MediaServer> m_media;
    glib::Ref<WebKitWebContext> m_context;
    std::unique_ptr<ProcessAnchor> m_anchor;
    std::string m_policy;
    std::map<std::string, std::unique_ptr<WindowState>, std::less<>> m_windows;
    mutable Guarded<std::map<std::string, bool, std::less<>>> m_visibility;
    // The monitors as the main thread last listed them; any thread reads.
    std::vector<std::unique_ptr<WindowState>> m_retiring;  // closed, page still leaving
    InvokeHandler m_invoke;
    std::function<void(WindowEvent&)> m_window_events;
    std::function<void()> m_exit;
    std::function<void(std::vector<std::string>)> m_deep_links;
    std::function<bool(const PermissionAsk&)> m_permission_handler;
    std::function<void(const FileDrag&)> m_file_drags;
    gulong m_command_line_handler = 0;
    gulong m_composited_handler = 0;
    gulong m_monitors_handler = 0;
    bool m_exited = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

namespace {

glib::Ref<WebKitSettings> view_settings(const WindowOptions& o) {
    glib::Ref<WebKitSettings> settings(webkit_settings_new());
    webkit_settings_set_media_playback_requires_user_gesture(settings.get(), !o.autoplay);
    webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
    webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
    // getUserMedia exists in the pages (the chat window records the player's
    // voice); whether a request passes is the permission handler's answer.
    webkit_settings_set_enable_media_stream(settings.get(), TRUE);
    if (o.compositing == Compositing::painted)
        webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    return settings;
}

glib::Ref<WebKitUserContentManager> content_with_script(const std::string& source) {
    glib::Ref<WebKitUserContentManager> content(webkit_user_content_manager_new());
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content.get(), script);
    webkit_user_script_unref(script);
    return content;
}

// Every hint is set before the window is first mapped: window managers
// apply keep-above, skip-taskbar and no-focus reliably only then.
void set_window_hints(GtkWindow* window, const WindowOptions& o) {
    gtk_window_set_title(window, o.title.empty() ? std::string(identity::kProductName).c_str() : o.title.c_str());
    gtk_window_set_default_size(window, std::max(1, int(std::lround(o.size.width))),
                                std::max(1, int(std::lround(o.size.height))));
    // Asked of the window, as `set_size` asks later.
    if (!o.resizable)
        gtk_widget_set_size_request(GTK_WIDGET(window), std::max(1, int(std::lround(o.size.width))),
                                    std::max(1, int(std::lround(o.size.height))));
    if (o.min_size) {
        GdkGeometry geometry{};
        geometry.min_width = int(std::lround(o.min_size->width));
        geometry.min_height = int(std::lround(o.min_size->height));
        gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_resizable(window, o.resizable);
    gtk_window_set_decorated(window, o.decorations);
    if (o.centred) centre_on_primary(window, o.size);
    if (o.fullscreen_on) fullscreen_on_monitor(window, *o.fullscreen_on);
    gtk_window_set_keep_above(window, o.always_on_top);
    gtk_window_set_skip_taskbar_hint(window, o.skip_taskbar);
    gtk_window_set_skip_pager_hint(window, o.skip_taskbar);
    gtk_window_set_accept_focus(window, o.focusable);
    gtk_window_set_focus_on_map(window, o.focusable);
}

void set_background(GtkWidget* window, WebKitWebView* view, const WindowOptions& o) {
    if (o.transparent) {
        // Transparent areas show the desktop only under a compositing
        // manager; without one X paints them black.
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window)))
            gtk_widget_set_visual(window, visual);
        gtk_widget_set_app_paintable(window, TRUE);
        GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(view, &clear);
    } else if (o.background) {
        GdkRGBA colour{o.background->r / 255.0, o.background->g / 255.0, o.background->b / 255.0,
                       o.background->a / 255.0};
        webkit_web_view_set_background_color(view, &colour);
    }
}

// A full URL as given; an app page resolved against the app origin.
std::string page_uri(const std::string& url) {
    if (url.find("://") != std::string::npos || url.starts_with("data:") || url.starts_with("about:")) return url;
    return std::string(shell::config::kAppOrigin) + "/" + std::string(url.starts_with('/') ? url.substr(1) : url);
}

}  // namespace

WebKitWebView* LinuxShell::new_web_view(const WindowOptions& o) {
    auto settings = view_settings(o);
    glib::Ref<WebKitWebsitePolicies> policies(webkit_website_policies_new_with_policies(
        "autoplay", o.autoplay ? WEBKIT_AUTOPLAY_ALLOW : WEBKIT_AUTOPLAY_ALLOW_WITHOUT_SOUND, nullptr));
    auto content = content_with_script(user_script(o.label));
    // The lasting windows share one web process: one more would cost some
    // hundred megabytes and a start of its own. Each view keeps its own
    // settings and user script (its label); the context comes with the
    // related view. A view related to none gets a process of its own.
    const char* relation = o.own_process ? "web-context" : "related-view";
    const gpointer related = o.own_process ? gpointer(m_context.get()) : gpointer(m_anchor->view());
    return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, relation, related, "settings", settings.get(),
                                        "user-content-manager", content.get(), "website-policies", policies.get(),
                                        nullptr));
}

void LinuxShell::connect_window(WindowState& w) {
    auto* state = &w;
    auto connect = [state](gpointer object, const char* signal, GCallback callback) {
        state->handlers.emplace_back(object, g_signal_connect(object, signal, callback, state));
    };
    connect(w.view, "decide-policy", G_CALLBACK(guarded<&LinuxShell::on_decide_policy>));
    connect(w.view, "permission-request", G_CALLBACK(guarded<&LinuxShell::on_permission_request>));
    connect(w.view, "load-changed", G_CALLBACK(guarded<&LinuxShell::on_load_changed>));
    connect(w.view, "web-process-terminated", G_CALLBACK(guarded<&LinuxShell::on_web_process_terminated>));
    connect(w.window, "configure-event", G_CALLBACK(guarded<&LinuxShell::on_configure>));
    connect(w.window, "delete-event", G_CALLBACK(guarded<&LinuxShell::on_delete>));
    connect(w.window, "destroy", G_CALLBACK(guarded<&LinuxShell::on_destroy>));
    connect(w.window, "focus-in-event", G_CALLBACK(guarded<&LinuxShell::on_focus_change>));
    connect(w.window, "focus-out-event", G_CALLBACK(guarded<&LinuxShell::on_focus_change>));
    connect(w.window, "notify::scale-factor", G_CALLBACK(guarded<&LinuxShell::on_scale_changed>));
    connect(w.window, "notify::visible", G_CALLBACK(guarded<&LinuxShell::on_visible_changed>));
    w.file_drags = std::make_unique<FileDragTarget>(GTK_WIDGET(w.view), w.label, [this](const FileDrag& drag) {
        if (m_file_drags) m_file_drags(drag);
    });
}

void LinuxShell::map_first(WindowState& w, const WindowOptions& o) {
    gtk_widget_show(GTK_WIDGET(w.view));
    if (o.visible) {
        gtk_widget_show(w.window);
        if (o.focusable) take_focus(w);
    } else {
        gtk_widget_realize(w.window);
        // The page's own focus stays when the window is shown later: a
        // window without a focus widget moves the focus into its web view
        // as a Tab does, which puts the page's focus on its first control,
        // ahead of the one the page chose.
        gtk_widget_grab_focus(GTK_WIDGET(w.view));
    }
}

Result<> LinuxShell::create_window(const WindowOptions& o) {
    if (o.label.empty()) return fail("窗口需要一个名称。");
    if (m_windows.contains(o.label)) return fail("窗口 " + o.label + " 已存在。");
    auto w = std::make_unique<WindowState>();
    w->shell = this;
    w->label = o.label;
    w->ends_when_hidden = o.ends_when_hidden;
    w->view = new_web_view(o);
    w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_application_add_window(m_app.get(), GTK_WINDOW(w->window));
    set_window_hints(GTK_WINDOW(w->window), o);
    set_background(w->window, w->view, o);
    if (o.zoom) webkit_web_view_set_zoom_level(w->view, *o.zoom);
    gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
    connect_window(*w);
    w->loaded_uri = page_uri(o.url);
    webkit_web_view_load_uri(w->view, w->loaded_uri.c_str());
    map_first(*w, o);
    w->last_scale = gtk_widget_get_scale_factor(w->window);
    note_visibility(o.label, gtk_widget_get_visible(w->window));
    m_windows.emplace(o.label, std::move(w));
    return {};
}

void LinuxShell::evaluate_script(std::string_view label, std::string body,
                                 std::function<void(Result<std::string>)> done) {
    auto w = find(label);
    if (!w) return done(fail(w.error()));
    auto* waiting = new ScriptDone(std::move(done));
    webkit_web_view_call_async_javascript_function((*w)->view, body.c_str(), static_cast<gssize>(body.size()),
                                                   nullptr, nullptr, nullptr, nullptr,
                                                   guarded<&LinuxShell::on_script_done>, waiting);
}

void LinuxShell::on_script_done(GObject* object, GAsyncResult* result, gpointer data) {
    std::unique_ptr<ScriptDone> done(static_cast<ScriptDone*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(object), result, &error);
    if (!value) {
        std::string text = error ? error->message : "script failed";
        g_clear_error(&error);
        return (*done)(fail(text));
    }
    char* text = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
    std::string out = text ? text : "null";
    g_free(text);
    g_object_unref(value);
    (*done)(std::move(out));
}

void LinuxShell::on_app_scheme(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<LinuxShell*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto answer = shell::web_assets::serve(self->m_config.assets, path ? path : "/", self->m_policy,
                                    request_header(request, "Range"));
    finish_request(request, answer);
}

void LinuxShell::on_invoke_scheme(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<LinuxShell*>(data);
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    WindowState* window = view ? self->find_view(view) : nullptr;
    InvokeCaller caller;
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    caller.method = method ? method : "";
    caller.origin = request_header(request, "Origin");
    caller.has_invoke_header = request_header(request, std::string(kInvokeHeader).c_str()).has_value();
    const char* document = view ? webkit_web_view_get_uri(view) : nullptr;
    caller.document_uri = document ? document : "";
    auto allowed = window ? check_invoke_caller(caller) : Result<>(fail("拒绝来自其他来源的调用。"));
    if (!allowed) {
        log_shell(LogLevel::warn, "invoke_refused",
                  json{{"reason", allowed.error()}, {"document", caller.document_uri.substr(0, 200)}});
        return finish_request(request, json_answer(403, error_body(allowed.error())));
    }
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    auto command = invoke_command_from_uri(uri ? uri : "");
    if (!command) return finish_request(request, json_answer(400, error_body(command.error())));
    if (*command == kReadyCommand) {
        finish_request(request, json_answer(200, "null"));
        self->mark_ready(*window);
        return;
    }
    const auto length = request_header(request, "Content-Length");
    auto body = read_body(request, length ? std::optional<std::string_view>(*length) : std::nullopt);
    if (!body) return finish_request(request, json_answer(400, error_body(body.error())));
    InvokeRequest invoke{window->label, std::move(*command), BodyKind::json, std::move(*body)};
    auto type = request_header(request, "Content-Type");
    if (type && type->starts_with("application/octet-stream")) invoke.kind = BodyKind::bytes;
    if (!self->m_invoke) return finish_request(request, json_answer(400, error_body("未知的命令：" + invoke.command)));
    auto pending = std::make_shared<PendingInvoke>(request);
    InvokeReply reply = [pending](InvokeResult result) {
        if (pending->answered.exchange(true)) return;
        auto answer = result ? json_answer(200, answer_text(*result)) : json_answer(400, error_body(result.error()));
        post_to_main_loop([pending, answer = std::move(answer)] { finish_request(pending->request, answer); });
    };
    const std::string name = invoke.command;
    try {
        self->m_invoke(std::move(invoke), std::move(reply));
    } catch (...) {
        // Whatever the handler threw, the page hears an error instead of
        // waiting on a fetch that never ends.
        report_callback_failure("invoke " + name, std::current_exception());
        if (!pending->answered.exchange(true))
            finish_request(pending->request, json_answer(500, error_body("命令执行失败：" + name)));
    }
}

int LinuxShell::on_command_line(GApplication*, GApplicationCommandLine* line, gpointer data) {
    auto* self = static_cast<LinuxShell*>(data);
    int argc = 0;
    gchar** argv = g_application_command_line_get_arguments(line, &argc);
    std::vector<std::string> links;
    std::string prefix = self->m_config.deep_link_scheme + ":";
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]).starts_with(prefix)) links.emplace_back(argv[i]);
    g_strfreev(argv);
    self->handle_deep_links(std::move(links));
    return 0;
}

void LinuxShell::on_monitors_changed(GdkScreen*, gpointer data) { (void)static_cast<LinuxShell*>(data)->monitors(); }

void LinuxShell::on_composited_changed(GdkScreen* screen, gpointer) {
    log_shell(LogLevel::info, "compositor_changed", json{{"composited", gdk_screen_is_composited(screen) != FALSE}});
}

// Every request is answered here, so WebKit never shows its own prompt.
gboolean LinuxShell::on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
    auto* w = static_cast<WindowState*>(data);
    PermissionAsk ask;
    ask.label = w->label;
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        const bool audio_only = webkit_user_media_permission_is_for_audio_device(media) &&
                                !webkit_user_media_permission_is_for_video_device(media) &&
                                !webkit_user_media_permission_is_for_display_device(media);
        if (audio_only) ask.kind = PermissionAskKind::audio_capture;
    } else if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) {
        ask.kind = PermissionAskKind::device_info;
    }
    const char* uri = webkit_web_view_get_uri(view);
    ask.page_uri = uri ? uri : "";
    const auto& handler = w->shell->m_permission_handler;
    if (handler && handler(ask))
        webkit_permission_request_allow(request);
    else
        webkit_permission_request_deny(request);
    return TRUE;
}

gboolean LinuxShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                      gpointer data) {
    auto* w = static_cast<WindowState*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string uri = raw ? raw : "";
    bool own = is_app_document(uri) || uri == w->loaded_uri || uri == "about:blank";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && own) return FALSE;
    // WebKitGTK does not say which frame navigates: the frames the policy
    // names may load (the main frame is brought back if it ever follows one,
    // see on_load_changed).
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        shell::config::is_frame_source(w->shell->m_config.policy_template, uri))
        return FALSE;
    // Pages never leave the app origin and never open windows of their own;
    // a link the user follows opens in the default browser.
    webkit_policy_decision_ignore(decision);
    if (is_external_scheme(uri) && webkit_navigation_action_is_user_gesture(action)) {
        if (auto opened = w->shell->open_external(uri); !opened)
            log_shell(LogLevel::warn, "open_external_failed", json{{"error", opened.error()}});
    }
    log_shell(LogLevel::info, "navigation_refused", json{{"label", w->label}, {"uri", uri.substr(0, 200)}});
    return TRUE;
}

void LinuxShell::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* w = static_cast<WindowState*>(data);
    // A new document starts without listeners: its events wait until it
    // announces readiness (load "finished" comes before module scripts ran).
    if (event == WEBKIT_LOAD_STARTED) w->ready = false;
    if (event == WEBKIT_LOAD_FINISHED) w->shell->end_overdue_pages_later();
    // Only frames may show another origin: a window whose own document left
    // the app loads its page again.
    if (event == WEBKIT_LOAD_COMMITTED) {
        const char* raw = webkit_web_view_get_uri(view);
        const std::string uri = raw ? raw : "";
        if (!is_app_document(uri) && uri != w->loaded_uri && uri != "about:blank") {
            log_shell(LogLevel::warn, "navigation_refused", json{{"label", w->label}, {"uri", uri.substr(0, 200)}});
            webkit_web_view_load_uri(view, w->loaded_uri.c_str());
        }
    }
}

// The web process every window shares ended (a crash in WebKit, or its
// memory limit): each window's page would stay blank, so each loads its page
// again. Events for it wait until the new page says it is ready.
void LinuxShell::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                           gpointer data) {
    auto* w = static_cast<WindowState*>(data);
    w->ready = false;
    const bool crashed = reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API;
    const bool reload = crashed && w->restarts.allow(std::chrono::steady_clock::now());
    const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                  ? "crashed"
                      : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory_limit"
                                                                            : "ended";
    log_shell(reload || !crashed ? LogLevel::warn : LogLevel::error, "web_process_terminated",
              json{{"label", w->label}, {"reason", why}, {"reloaded", reload}});
    if (reload) webkit_web_view_load_uri(view, w->loaded_uri.c_str());
}

gboolean LinuxShell::on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer data) {
    auto* w = static_cast<WindowState*>(data);
    int scale = gtk_widget_get_scale_factor(widget);
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
    PhysicalPosition position{x * scale, y * scale};
    PhysicalSize size{event->width * scale, event->height * scale};
    if (position != w->last_position) {
        w->last_position = position;
        WindowEvent e = window_event(WindowEventKind::moved, w->label);
        e.position = position;
        w->shell->fire(e);
    }
    if (size != w->last_size) {
        w->last_size = size;
        WindowEvent e = window_event(WindowEventKind::resized, w->label);
        e.size = size;
        w->shell->fire(e);
    }
    return FALSE;
}

gboolean LinuxShell::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<WindowState*>(data);
    WindowEvent e = window_event(WindowEventKind::close_requested, w->label);
    w->shell->fire(e);
    if (!e.prevent_close) w->shell->retire(w->label);
    return TRUE;
}

void LinuxShell::on_retired_load(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    auto* w = static_cast<WindowState*>(data);
    auto* shell = w->shell;
    const char* uri = webkit_web_view_get_uri(view);
    if (uri && std::string_view(uri) == "about:blank") shell->finish_retiring(w);
    shell->end_overdue_pages_later();
}

void LinuxShell::on_destroy(GtkWidget*, gpointer data) {
    auto* w = static_cast<WindowState*>(data);
    auto* shell = w->shell;
    std::string label = w->label;
    w->disconnect();
    shell->note_visibility(label, std::nullopt);
    auto node = shell->m_windows.extract(label);
    WindowEvent e = window_event(WindowEventKind::destroyed, label);
    shell->fire(e);
}

gboolean LinuxShell::on_focus_change(GtkWidget*, GdkEventFocus* event, gpointer data) {
    auto* w = static_cast<WindowState*>(data);
    WindowEvent e = window_event(event->in ? WindowEventKind::focused : WindowEventKind::unfocused, w->label);
    w->shell->fire(e);
    return FALSE;
}

void LinuxShell::on_visible_changed(GObject*, GParamSpec*, gpointer data) {
    auto* w = static_cast<WindowState*>(data);
    w->shell->note_visibility(w->label, static_cast<bool>(gtk_widget_get_visible(w->window)));
}

void LinuxShell::on_scale_changed(GObject*, GParamSpec*, gpointer data) {
    auto* w = static_cast<WindowState*>(data);
    int scale = gtk_widget_get_scale_factor(w->window);
    if (scale == w->last_scale) return;
    w->last_scale = scale;
    WindowEvent e = window_event(WindowEventKind::scale_changed, w->label);
        e.scale = double(scale);
    w->shell->fire(e);
}

// The web processes paint pages with Skia on the CPU, not through GL. With
// GL every painting thread keeps a GL context whose caches (glyph and path
// atlases, tiles) grow with whatever it ever painted and are not given
// back; under software GL they are the process's own memory. After a new
// player's first run the lasting windows' process held some 60 MB more of
// them than at a returning start, which held about 50 MB of them itself.
// Our pages are small and mostly still; her clip is drawn by WebGL and
// composited as before. Set before the first web process starts (each takes
// the shell's environment); a value the player set stays.
void paint_pages_on_the_cpu() { setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0); }

// The pages' title tooltips are GTK's own windows. The theme draws them
// translucent black with round corners, which without a compositing manager
// come out as solid black squares laid over what the player reads. They
// get an opaque look of the pages' own instead: a dark card with light text
// and a visible edge, square, as it is drawn the same either way.
void style_tooltips() {
    static constexpr const char* kTooltipCss =
        "tooltip, tooltip.background { background-color: #2b2731; color: #f6f2f8; border: 1px solid #5b5366;"
        " border-radius: 0; padding: 4px 8px; box-shadow: none; text-shadow: none; }"
        " tooltip * { background-color: transparent; color: #f6f2f8; text-shadow: none; }";
    glib::Ref<GtkCssProvider> css(gtk_css_provider_new());
    if (!gtk_css_provider_load_from_data(css.get(), kTooltipCss, -1, nullptr)) return;
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css.get()),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// A focused field's caret is drawn still, always. GTK's own fields blink for
// ten seconds after the last key and then stop (gtk-cursor-blink-timeout);
// WebKit's fields blink for as long as they hold the focus, each blink a
// redraw of the page: the tasks page, whose composer takes the keyboard
// when a task is selected, cost its web process 6.6 % of a core at rest,
// the first run's name step 28.6 %. With blinking turned off WebKit is
// worse: it redraws the caret without pause (measured: 137 % while the name
// field held the focus). A blink as slow as GTK allows is a still caret,
// one redraw in twelve days (measured: 0.9 %).
void keep_the_caret_still() {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return;
    g_object_set(settings, "gtk-cursor-blink", TRUE, "gtk-cursor-blink-time", G_MAXINT, nullptr);
}

}  // namespace

ShellConfig shell_config(const shell::config::AppContext& context, std::vector<std::string> arguments,
                         std::filesystem::path web_data_dir) {
    return ShellConfig{context.identifier, std::move(arguments), context.assets, context.policy_template,
                       context.deep_link_scheme, std::move(web_data_dir)};
}

Result<ShellStart> start_linux_shell(ShellConfig config) {
    // Wayland is not supported: window positions, input shapes and
    // keep-above need X11.
    setenv("GDK_BACKEND", "x11", 1);
    gdk_set_allowed_backends("x11");
    paint_pages_on_the_cpu();
    if (g_shell_started.exchange(true)) return fail("桌面外壳已经启动。");
    if (!g_application_id_is_valid(config.application_id.c_str())) {
        g_shell_started = false;
        return fail("应用标识无效：" + config.application_id);
    }
    GtkApplication* app = gtk_application_new(config.application_id.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
    GError* error = nullptr;
    if (!g_application_register(G_APPLICATION(app), nullptr, &error)) {
        std::string text = error ? error->message : "unknown";
        g_clear_error(&error);
        g_object_unref(app);
        g_shell_started = false;
        return fail("无法注册应用实例：" + text);
    }
    if (g_application_get_is_remote(G_APPLICATION(app))) {
        // Another instance runs: hand it our arguments and end.
        std::vector<char*> argv;
        for (auto& a : config.arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        int status = g_application_run(G_APPLICATION(app), static_cast<int>(argv.size() - 1), argv.data());
        g_object_unref(app);
        g_shell_started = false;
        return ShellStart{nullptr, true, status};
    }
    if (!gdk_display_get_default()) {
        g_object_unref(app);
        g_shell_started = false;
        return fail("无法连接到 X 显示服务。");
    }
    style_tooltips();
    keep_the_caret_still();
    auto icon = default_window_icon_rgba();
    if (GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.data(), GDK_COLORSPACE_RGB, TRUE, 8, kWindowIconSize,
                                                     kWindowIconSize, kWindowIconSize * 4, nullptr, nullptr)) {
        gtk_window_set_default_icon(pixbuf);
        g_object_unref(pixbuf);
    }
    auto media = MediaServer::start();
    if (!media) {
        g_object_unref(app);
        g_shell_started = false;
        return fail(media.error());
    }
    return ShellStart{std::make_unique<LinuxShell>(std::move(config), app, std::move(*media)), false, 0};
}

}  // namespace tulv::shell
