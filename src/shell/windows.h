// Labelled windows of the embedded front end: making them, showing, hiding,
// ending them, and what happens to them (moved, resized, asked to close,
// gone). Where they stand and what takes the pointer are the roles of
// window_geometry.h and window_input.h.
//
// Threads: the main thread, but for `known_visibility`; the window event
// handler runs there too.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "shell/geometry.h"

namespace tulv::shell {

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
    // A short-lived window (sign-in, first run, entrance, film) runs its page in a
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

class Windows {
public:
    virtual ~Windows() = default;

    virtual void set_window_event_handler(std::function<void(WindowEvent&)> handler) = 0;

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
    virtual Result<bool> is_visible(std::string_view label) const = 0;
    // Any thread, without waiting for the loop: the window's visibility as
    // the main thread last left it; nullopt when no window has that label.
    // For threads that poll windows often (the pet's hit-testing).
    virtual std::optional<bool> known_visibility(std::string_view label) const = 0;
};

}  // namespace tulv::shell
