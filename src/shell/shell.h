// The desktop shell as the core sees it: the main-thread loop, labelled
// windows of the embedded front end, monitors and the pointer, the invoke
// channel and events between the core and the pages, the media server's
// routes, single instance and deep links. The Linux implementation (GTK 3 +
// WebKit2GTK, shell_linux.cpp) and the test double (tests/support/
// fake_shell.h) implement it; no toolkit type appears here.
//
// Threads: `post_to_main`, `emit`, `emit_to`, `quit` and the media-route
// registration may be called from any thread. Everything else runs on the
// main thread (the thread that calls `run`), and every handler the shell
// calls runs there too. An invoke may be answered from any thread: the
// shell carries the answer to the main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/reply.h"
#include "shell/notifications.h"
#include "shell/permission_request.h"
#include "shell/protocol_response.h"
#include "shell/stream_route.h"
#include "base/async.h"
#include "base/result.h"
#include "os/file_dialog.h"

namespace tulv::shell {

struct LogicalSize {
    double width = 0;
    double height = 0;
    bool operator==(const LogicalSize&) const = default;
};

struct PhysicalPosition {
    int x = 0;
    int y = 0;
    bool operator==(const PhysicalPosition&) const = default;
};

struct PhysicalSize {
    int width = 0;
    int height = 0;
    bool operator==(const PhysicalSize&) const = default;
};

// A rectangle in the window's logical coordinates (input and visible shapes).
struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Rect&) const = default;
};

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Rgba&) const = default;
};

// How a window's page is drawn. `composited` gives the page its GL layers
// (WebGL, layers moved by the compositor); `painted` draws it into one
// surface on the processor. Without a GPU (software GL, as on virtual
// machines and many Linux desktops) a composited window's web process
// carries the GL driver's surfaces and pays 12-30 ms per frame whatever
// changed, so a window that needs neither WebGL nor composited motion is
// cheaper painted. A transparent window whose translucent parts repaint
// stays composited: painted, each repaint is laid over what the window
// showed before (shadows darken, fades never clear).
enum class Compositing { composited, painted };

struct WindowOptions {
    std::string label;
    // An app page ("index.html?view=chat", resolved against the app origin)
    // or a full URL.
    std::string url;
    std::string title;
    LogicalSize size{800, 600};
    std::optional<LogicalSize> min_size;
    bool transparent = false;
    bool decorations = true;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool focusable = true;
    bool visible = true;
    bool resizable = true;
    // Placed in the middle of the primary display's work area.
    bool centred = false;
    std::optional<Rgba> background;
    // Media may start with sound without a user gesture.
    bool autoplay = false;
    Compositing compositing = Compositing::composited;
    // The page's zoom; none keeps 1. A window smaller than its page's layout
    // zooms the page out so that the layout still fits.
    std::optional<double> zoom;
    // A short-lived window (sign-in, first run, entrance) runs its page in a
    // web process of its own that ends with it: what the page held goes back
    // to the system when it closes, and a stall of its media cannot stop the
    // windows that stay. The others share one process.
    bool own_process = false;
    // Hiding it ends it, as closing does: a window that is put away rather
    // than closed (the game window's own close button hides it) but whose
    // page is quick to load again gives back what its page held, instead of
    // keeping it for a showing that may not come.
    bool ends_when_hidden = false;
    // Full screen on the monitor that holds this point (physical pixels),
    // set before the window is first mapped. A window manager keeps ordinary
    // windows out of its panels; a full-screen one covers them.
    std::optional<PhysicalPosition> fullscreen_on;
};

struct Monitor {
    std::string name;
    PhysicalPosition position;
    PhysicalSize size;
    PhysicalPosition work_position;
    PhysicalSize work_size;
    double scale = 1.0;
    bool primary = false;
    // The current refresh rate in hertz; 0 when unknown.
    double refresh_hz = 0.0;
};

enum class WindowEventKind { moved, resized, close_requested, destroyed, focused, unfocused, scale_changed };

struct WindowEvent {
    WindowEventKind kind = WindowEventKind::moved;
    std::string label;
    PhysicalPosition position;  // moved
    PhysicalSize size;          // resized
    double scale = 1.0;         // scale_changed
    // close_requested: a handler sets this to keep the window open.
    bool prevent_close = false;
};

enum class BodyKind { json, bytes };

// One command from a page. The label comes from the web view that sent it,
// never from the page.
struct InvokeRequest {
    std::string label;
    std::string command;
    BodyKind kind = BodyKind::json;
    std::string body;  // JSON text, or the raw bytes
};

// An RGBA picture held elsewhere: `width` × `height` pixels of four bytes,
// rows from the top, starting `offset` bytes into `bytes`.
struct SharedRgba {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::shared_ptr<const std::string> bytes;
    std::size_t offset = 0;
};

// A save dialog: one file-type filter, a suggested name, a starting folder
// (none: the dialog's own default).
// Files dragged from another program over a window, as the window's web
// view sees them. `paths` are local file paths (enter and drop); `position`
// is the pointer in the view, in physical pixels (all but leave).
enum class FileDragKind { enter, over, drop, leave };

struct FileDrag {
    FileDragKind kind = FileDragKind::enter;
    std::string label;
    std::vector<std::string> paths;
    PhysicalPosition position;
};

// Answers an invoke once, from any thread. Dropping it unanswered answers
// the page with an error.
using InvokeReply = std::function<void(InvokeResult)>;
using InvokeHandler = std::function<void(InvokeRequest, InvokeReply)>;

// Event names the shell itself sends.
inline constexpr std::string_view kDeepLinkEvent = "deep-link://new-url";

class Shell : public os::FileDialogs {
public:
    virtual ~Shell() = default;

    // Runs the main loop until `quit`; the exit handler runs once when the
    // loop ends. Returns the process's exit status.
    virtual int run() = 0;
    virtual void quit() = 0;
    virtual void post_to_main(std::function<void()> work) = 0;

    virtual void set_invoke_handler(InvokeHandler handler) = 0;
    virtual void set_window_event_handler(std::function<void(WindowEvent&)> handler) = 0;
    virtual void set_exit_handler(std::function<void()> handler) = 0;
    // Deep links of the program's URL scheme (from the command line of this
    // or a second start). They are also sent to every window as
    // `deep-link://new-url` with a JSON array of the URLs.
    virtual void set_deep_link_handler(std::function<void(std::vector<std::string>)> handler) = 0;
    // Answers a page's permission request at once (true allows); without a
    // handler every request is denied. No request ever becomes a prompt.
    virtual void set_permission_handler(std::function<bool(const PermissionAsk&)> handler) = 0;
    // Files dragged over a window's page; without a handler a drag shows
    // nothing and a drop is refused. The page itself never receives the
    // drag: a dropped file would otherwise be opened as the page.
    virtual void set_file_drag_handler(std::function<void(const FileDrag&)> handler) = 0;

    // Windows.
    virtual Result<> create_window(const WindowOptions& options) = 0;
    virtual std::vector<std::string> window_labels() const = 0;
    virtual Result<> show(std::string_view label) = 0;
    virtual Result<> hide(std::string_view label) = 0;
    virtual Result<> close(std::string_view label) = 0;
    // Destroys the window at once: no close request is raised first (the
    // core hears `destroyed`).
    virtual Result<> destroy(std::string_view label) = 0;
    virtual Result<> minimize(std::string_view label) = 0;
    virtual Result<> unminimize(std::string_view label) = 0;
    virtual Result<> focus(std::string_view label) = 0;
    virtual Result<> set_focusable(std::string_view label, bool focusable) = 0;
    virtual Result<> set_ignore_cursor_events(std::string_view label, bool ignore) = 0;
    // Only these rectangles take the pointer; an empty list restores the
    // whole window.
    virtual Result<> set_input_shape(std::string_view label, std::vector<Rect> rects) = 0;
    virtual Result<> set_visible_shape(std::string_view label, std::vector<Rect> rects) = 0;
    // Clips the window to these rectangles in physical pixels, both what is
    // drawn and what takes the pointer; an empty list leaves nothing of it.
    // Unlike the logical shapes, odd edges survive at any scale. The display
    // holds the shape when this returns. Fails when the window has no native
    // window yet.
    virtual Result<> set_physical_shape(std::string_view label, std::vector<Rect> rects) = 0;
    virtual Result<> set_position(std::string_view label, PhysicalPosition position) = 0;
    virtual Result<> set_size(std::string_view label, PhysicalSize size) = 0;
    // Starts a window move by the pointer (left button held).
    virtual Result<> begin_drag(std::string_view label) = 0;
    virtual Result<PhysicalPosition> outer_position(std::string_view label) const = 0;
    virtual Result<PhysicalSize> inner_size(std::string_view label) const = 0;
    virtual Result<double> scale_factor(std::string_view label) const = 0;
    virtual Result<bool> is_visible(std::string_view label) const = 0;
    // Any thread, without waiting for the loop: the window's visibility as
    // the main thread last left it; nullopt when no window has that label.
    // For threads that poll windows often (the pet's hit-testing).
    virtual std::optional<bool> known_visibility(std::string_view label) const = 0;

    // Screen and pointer.
    virtual std::vector<Monitor> monitors() const = 0;
    // Any thread, without waiting for the loop: the monitors as the main
    // thread last listed them (at start, whenever the screen's monitors
    // change, and at each `monitors` call). For reports made off the loop.
    virtual std::vector<Monitor> known_monitors() const = 0;
    // True when a compositing manager runs: without one a transparent
    // window shows black where its page is clear.
    virtual bool is_composited() const = 0;
    virtual PhysicalPosition cursor_position() const = 0;
    virtual bool left_button_down() const = 0;

    // Events: `payload_json` is one JSON value. Events for a page that has
    // not announced readiness wait, in order, until it does.
    virtual void emit(std::string event, std::string payload_json) = 0;
    virtual void emit_to(std::string label, std::string event, std::string payload_json) = 0;

    // Media server (any thread): a route answers the stream paths that begin
    // with `prefix` ("/" takes every path no longer prefix claims), within
    // its caps; and the local files the pages may read through the asset
    // protocol.
    virtual void register_stream_route(std::string prefix, StreamRoute route, StreamCaps caps) = 0;
    virtual void allow_asset_file(std::string path) = 0;
    virtual std::string media_origin() const = 0;
    // Where pages load `stream` routes from: the origin, the per-process
    // token and "/stream" (a route path follows).
    virtual std::string media_stream_base() const = 0;

    // Opens an address in the default browser.
    virtual Result<> open_external(std::string_view url) = 0;
    // Opens a local file with the default program for its type; the error is
    // the launcher's own text.
    virtual Result<> open_file(std::string_view path) = 0;

    // Puts the picture on the system clipboard as an image, then reads the
    // clipboard back without waiting on it; `done` gets the size read back
    // (or the failure: "无法写入剪贴板：…", "写入后读不回剪贴板：…"), on the
    // main thread. Whatever the program put there last is handed to a
    // clipboard manager at exit, when one runs.
    virtual void put_clipboard_image(SharedRgba image, std::function<void(Result<PhysicalSize>)> done) = 0;
    // Puts the text on the system clipboard (an empty text leaves an empty
    // text there); the failure is "无法写入剪贴板：" and its cause. Main
    // thread; stored at exit like the picture.
    virtual Result<> put_clipboard_text(std::string_view text) = 0;
    // File dialogs (`ask_file`, main thread) are the os::FileDialogs the
    // shell is; tasks await them through shell/file_dialog.h.

    // Shows the file selected in the file manager, or opens its folder where
    // no file manager answers; does not wait for the file manager.
    virtual Result<> reveal_file(std::string_view path) = 0;
    // A desktop notification; the error is the notification service's text.
    virtual Result<> notify(const Notification& notification) = 0;

    // Runs a script in the page as the body of an async function and answers
    // with its value as JSON text (diagnostics and the tests).
    virtual void evaluate_script(std::string_view label, std::string body,
                                 std::function<void(Result<std::string>)> done) = 0;
};

// Runs `work` on the main thread and waits for it: true once it ran; false
// when it did not run within `limit` (a stopped loop), in which case it may
// still run later. An aborted task's wait ends by the abort.
Task<bool> run_on_main(Shell& shell, std::function<void()> work,
                       std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace tulv::shell
