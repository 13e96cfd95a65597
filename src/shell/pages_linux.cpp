#include "shell/pages_linux.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>

#include "log/logger.h"
#include "shell/bridge.h"
#include "shell/config.h"
#include "shell/file_drag_linux.h"
#include "shell/invoke_gate.h"
#include "shell/main_loop_linux.h"
#include "shell/opener.h"
#include "shell/protocol_response.h"
#include "shell/reply.h"
#include "shell/shell_state_linux.h"
#include "shell/web_assets.h"

namespace tulv::shell {
namespace {

using nlohmann::json;
using log::LogLevel;

// Events a page that never announces readiness can hold back; past this the
// oldest are dropped so that a broken page cannot grow the queue forever.
constexpr std::size_t kMaxPendingEvents = 4096;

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
            log::log_process_event(LogLevel::warn, "web_data_unavailable", json{{"error", made.error()}});
            return glib::Ref<WebKitWebsiteDataManager>(webkit_website_data_manager_new_ephemeral());
        }
    }
    return glib::Ref<WebKitWebsiteDataManager>(webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
}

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

// The footprint WebKit measures each web process against. Past half of it
// (WebKit's strict share; a third is its conservative one) the process
// empties WebKit's caches, collects garbage and gives the allocator's free
// pages back, at each of WebKit's polls while it stays there. Our pages are
// served by the program, never navigate and keep what they show alive in
// their own documents, so what that drops is nothing they read again; the
// default limit, the machine's memory up to 3 GB, is never reached by a page
// of ours. No kill threshold: a window's process is never ended for its size.
constexpr unsigned kWebMemoryLimitMb = 200;

// The caller frees it.
WebKitMemoryPressureSettings* web_memory_pressure() {
    WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(settings, kWebMemoryLimitMb);
    webkit_memory_pressure_settings_set_kill_threshold(settings, 0);
    return settings;
}

using ScriptDone = std::function<void(Result<std::string>)>;

}  // namespace

// The view every window's view is related to, so that all windows share its
// web process. No window owns it and it lives as long as the shell: a view
// whose related view goes away before it has loaded stays dead, and a window
// that closes as another opens must not take the newcomer with it.
class LinuxPages::ProcessAnchor {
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

// What WebKit calls: the schemes with the role, a view's signals with its
// window.
struct LinuxPages::Signals {
    static void on_script_done(GObject* object, GAsyncResult* result, gpointer data);
    static void on_app_scheme(WebKitURISchemeRequest* request, gpointer self);
    static void on_invoke_scheme(WebKitURISchemeRequest* request, gpointer self);
    static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer data);
    static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data);
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data);
    static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                          gpointer data);
};

LinuxPages::LinuxPages(LinuxShellState& shared, Opener& opener) : m_shared(shared), m_opener(opener) {
    m_policy = shell::web_assets::policy_with_script_hashes(
        shell::config::content_security_policy(m_shared.config.policy_template, m_shared.media->origin()),
        m_shared.config.assets.script_hashes);
    // One data manager for every window: local storage of the app origin
    // is shared between them.
    auto data = website_data_manager(m_shared.config.web_data_dir);
    WebKitMemoryPressureSettings* pressure = web_memory_pressure();
    m_context.reset(WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data.get(),
                                                    "memory-pressure-settings", pressure, nullptr)));
    webkit_memory_pressure_settings_free(pressure);
    auto* security = webkit_web_context_get_security_manager(m_context.get());
    for (auto scheme : {shell::config::kAppScheme, shell::config::kInvokeScheme}) {
        std::string name(scheme);
        webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
    }
    webkit_web_context_register_uri_scheme(m_context.get(), std::string(shell::config::kAppScheme).c_str(),
                                           guarded<&Signals::on_app_scheme>, this, nullptr);
    webkit_web_context_register_uri_scheme(m_context.get(), std::string(shell::config::kInvokeScheme).c_str(),
                                           guarded<&Signals::on_invoke_scheme>, this, nullptr);
    m_anchor = std::make_unique<ProcessAnchor>(m_context.get());
}

LinuxPages::~LinuxPages() = default;

void LinuxPages::set_invoke_handler(InvokeHandler handler) { m_invoke = std::move(handler); }

void LinuxPages::set_permission_handler(std::function<bool(const PermissionAsk&)> handler) {
    m_permission_handler = std::move(handler);
}

void LinuxPages::set_file_drag_handler(std::function<void(const FileDrag&)> handler) {
    m_file_drags = std::move(handler);
}

// Any thread; delivered on the main thread, skipped when the shell is
// gone by then.
void LinuxPages::emit(std::string event, std::string payload_json) {
    post_to_main_loop([this, alive = std::weak_ptr<bool>(m_shared.alive), event = std::move(event),
                       payload = std::move(payload_json)] {
        if (alive.expired()) return;
        for (auto& [label, w] : m_shared.windows) deliver(*w, event, payload);
    });
}

void LinuxPages::emit_to(std::string label, std::string event, std::string payload_json) {
    post_to_main_loop([this, alive = std::weak_ptr<bool>(m_shared.alive), label = std::move(label),
                       event = std::move(event), payload = std::move(payload_json)] {
        if (alive.expired()) return;
        auto it = m_shared.windows.find(label);
        if (it == m_shared.windows.end()) return;
        deliver(*it->second, event, payload);
    });
}

void LinuxPages::deliver(WindowState& w, const std::string& event, const std::string& payload) {
    auto script = "window.__TULV__&&window.__TULV__.dispatch(" + json_text(event) + "," + payload + ");";
    if (!w.ready) {
        if (w.pending.size() >= kMaxPendingEvents) w.pending.pop_front();
        w.pending.push_back(std::move(script));
        return;
    }
    run_script(w, script);
}

void LinuxPages::run_script(WindowState& w, const std::string& script) {
    webkit_web_view_evaluate_javascript(w.view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

void LinuxPages::mark_ready(WindowState& w) {
    w.ready = true;
    while (!w.pending.empty()) {
        run_script(w, w.pending.front());
        w.pending.pop_front();
    }
}

std::string LinuxPages::user_script(const std::string& label) const {
    // Installed at document start of every page: the front end's own
    // installer of the page globals (embedded with the build), which acts
    // only in pages of the app origin, so no other page learns the media
    // token. A table without it (a test's own) installs nothing.
    if (m_shared.config.assets.dispatcher.empty()) return {};
    const json config{{"protocol", std::string(shell::config::kAppScheme) + ":"},
                      {"label", label},
                      {"mediaOrigin", m_shared.media->origin()},
                      {"mediaToken", m_shared.media->token()}};
    return "(" + std::string(m_shared.config.assets.dispatcher) + ")(window," + json_text(config) + ");";
}

WebKitWebView* LinuxPages::new_web_view(const WindowOptions& o) {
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

void LinuxPages::watch(WindowState& w) {
    w.connect(w.view, "decide-policy", G_CALLBACK(guarded<&Signals::on_decide_policy>));
    w.connect(w.view, "permission-request", G_CALLBACK(guarded<&Signals::on_permission_request>));
    w.connect(w.view, "load-changed", G_CALLBACK(guarded<&Signals::on_load_changed>));
    w.connect(w.view, "web-process-terminated", G_CALLBACK(guarded<&Signals::on_web_process_terminated>));
    w.file_drags = std::make_unique<FileDragTarget>(GTK_WIDGET(w.view), w.label, [this](const FileDrag& drag) {
        if (m_file_drags) m_file_drags(drag);
    });
}

void LinuxPages::evaluate_script(std::string_view label, std::string body,
                                 std::function<void(Result<std::string>)> done) {
    auto w = m_shared.find(label);
    if (!w) return done(fail(w.error()));
    auto* waiting = new ScriptDone(std::move(done));
    webkit_web_view_call_async_javascript_function((*w)->view, body.c_str(), static_cast<gssize>(body.size()),
                                                   nullptr, nullptr, nullptr, nullptr,
                                                   guarded<&Signals::on_script_done>, waiting);
}

void LinuxPages::Signals::on_script_done(GObject* object, GAsyncResult* result, gpointer data) {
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

void LinuxPages::Signals::on_app_scheme(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<LinuxPages*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto answer = shell::web_assets::serve(self->m_shared.config.assets, path ? path : "/", self->m_policy,
                                           request_header(request, "Range"));
    finish_request(request, answer);
}

void LinuxPages::Signals::on_invoke_scheme(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<LinuxPages*>(data);
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    WindowState* window = view ? self->m_shared.find_view(view) : nullptr;
    InvokeCaller caller;
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    caller.method = method ? method : "";
    caller.origin = request_header(request, "Origin");
    caller.has_invoke_header = request_header(request, std::string(kInvokeHeader).c_str()).has_value();
    const char* document = view ? webkit_web_view_get_uri(view) : nullptr;
    caller.document_uri = document ? document : "";
    auto allowed = window ? check_invoke_caller(caller) : Result<>(fail("拒绝来自其他来源的调用。"));
    if (!allowed) {
        log::log_process_event(LogLevel::warn, "invoke_refused",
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

// Every request is answered here, so WebKit never shows its own prompt.
gboolean LinuxPages::Signals::on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                                                    gpointer data) {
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
    const auto& handler = w->pages.m_permission_handler;
    if (handler && handler(ask))
        webkit_permission_request_allow(request);
    else
        webkit_permission_request_deny(request);
    return TRUE;
}

gboolean LinuxPages::Signals::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                               WebKitPolicyDecisionType type, gpointer data) {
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
        shell::config::is_frame_source(w->pages.m_shared.config.policy_template, uri))
        return FALSE;
    // Pages never leave the app origin and never open windows of their own;
    // a link the user follows opens in the default browser.
    webkit_policy_decision_ignore(decision);
    if (is_external_scheme(uri) && webkit_navigation_action_is_user_gesture(action)) {
        if (auto opened = w->pages.m_opener.open_external(uri); !opened)
            log::log_process_event(LogLevel::warn, "open_external_failed", json{{"error", opened.error()}});
    }
    log::log_process_event(LogLevel::info, "navigation_refused",
                           json{{"label", w->label}, {"uri", uri.substr(0, 200)}});
    return TRUE;
}

void LinuxPages::Signals::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* w = static_cast<WindowState*>(data);
    // A new document starts without listeners: its events wait until it
    // announces readiness (load "finished" comes before module scripts ran).
    if (event == WEBKIT_LOAD_STARTED) w->ready = false;
    // Only frames may show another origin: a window whose own document left
    // the app loads its page again.
    if (event == WEBKIT_LOAD_COMMITTED) {
        const char* raw = webkit_web_view_get_uri(view);
        const std::string uri = raw ? raw : "";
        if (!is_app_document(uri) && uri != w->loaded_uri && uri != "about:blank") {
            log::log_process_event(LogLevel::warn, "navigation_refused",
                                   json{{"label", w->label}, {"uri", uri.substr(0, 200)}});
            webkit_web_view_load_uri(view, w->loaded_uri.c_str());
        }
    }
}

// The web process every window shares ended (a crash in WebKit, or its
// memory limit): each window's page would stay blank, so each loads its page
// again. Events for it wait until the new page says it is ready.
void LinuxPages::Signals::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                                    gpointer data) {
    auto* w = static_cast<WindowState*>(data);
    w->ready = false;
    const bool crashed = reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API;
    const bool reload = crashed && w->restarts.allow(std::chrono::steady_clock::now());
    const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                  ? "crashed"
                      : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory_limit"
                                                                            : "ended";
    log::log_process_event(reload || !crashed ? LogLevel::warn : LogLevel::error, "web_process_terminated",
                           json{{"label", w->label}, {"reason", why}, {"reloaded", reload}});
    if (reload) webkit_web_view_load_uri(view, w->loaded_uri.c_str());
}

}  // namespace tulv::shell
