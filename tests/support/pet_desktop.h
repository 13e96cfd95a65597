// A desktop of the test's own for the real program's windows: an Xvfb
// display (1920 × 1080, a fake panel of 40 px at the bottom that a window
// manager would publish) whose root is painted one solid colour, so that
// whatever is not the program's shows as that colour, the compositor that
// makes transparent windows transparent (`xcompmgr -n`), and what the tests
// read back from the X server: pictures of the screen, top-level windows by
// title and a window's input shape. Header-only: it needs Xlib, which the
// core-only support library does not link. Main thread of the test.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "shell/private_display.h"
#include "support/test_helpers.h"

#include "support/xlib.h"

namespace tulv::testing::pet_desktop {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// Far from every colour of the development character's clips and effects.
inline constexpr Rgb kRootColour{0x30, 0xa0, 0x30};

// The desktop shows through: the root colour, give or take what a matte's
// compression noise (an alpha of a few units) blends in.
inline bool shows_root(Rgb p) {
    auto near = [](int a, int b) { return a - b <= 6 && b - a <= 6; };
    return near(p.r, kRootColour.r) && near(p.g, kRootColour.g) && near(p.b, kRootColour.b);
}
inline constexpr int kScreenWidth = 1920, kScreenHeight = 1080, kPanel = 40;

// The window manager's part that docking reads: a supporting-WM check
// window and the work area above a 40 px panel at the bottom (GDK reads it).
inline void publish_fake_panel(::Display* x) {
    const Window root = DefaultRootWindow(x);
    const Window check = XCreateSimpleWindow(x, root, 0, 0, 1, 1, 0, 0, 0);
    const Atom wm_check = XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", 0);
    XChangeProperty(x, root, wm_check, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&check), 1);
    XChangeProperty(x, check, wm_check, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&check), 1);
    const Atom supported[] = {XInternAtom(x, "_NET_WORKAREA", 0), XInternAtom(x, "_NET_CURRENT_DESKTOP", 0),
                              XInternAtom(x, "_NET_NUMBER_OF_DESKTOPS", 0)};
    XChangeProperty(x, root, XInternAtom(x, "_NET_SUPPORTED", 0), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(supported), 3);
    const long one = 1, zero = 0;
    XChangeProperty(x, root, supported[2], XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&one), 1);
    XChangeProperty(x, root, supported[1], XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&zero), 1);
    const long area[] = {0, 0, kScreenWidth, kScreenHeight - kPanel};
    XChangeProperty(x, root, supported[0], XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(area), 4);
    XSync(x, 0);
}

struct Box {
    int x = 0, y = 0, width = 0, height = 0;
    bool contains(int px, int py) const { return px >= x && py >= y && px < x + width && py < y + height; }
    long area() const { return static_cast<long>(width) * height; }
};

// The rectangle the character takes in her window (its right part, 300 × 450
// scaled to the window's width less 240 px; scale 1 on this display).
inline Box her_box(const Box& pet) {
    const int width = pet.width - 240, height = std::min(width * 450 / 300, pet.height);
    return {pet.x + pet.width - width, pet.y + pet.height - height, width, height};
}

// A part of the screen as it was shown, rows top first.
struct Picture {
    Box box;
    std::vector<Rgb> pixels;

    // (x, y) in screen coordinates, inside `box`.
    Rgb at(int x, int y) const { return pixels[static_cast<std::size_t>((y - box.y) * box.width + (x - box.x))]; }
    // The smallest box holding every pixel where the desktop does not show.
    std::optional<Box> drawn_bounds() const {
        int left = box.x + box.width, top = box.y + box.height, right = box.x - 1, bottom = box.y - 1;
        for (int y = box.y; y < box.y + box.height; ++y)
            for (int x = box.x; x < box.x + box.width; ++x)
                if (!shows_root(at(x, y))) {
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
        if (right < left) return std::nullopt;
        return Box{left, top, right - left + 1, bottom - top + 1};
    }
    // Saved as a binary PPM (any image viewer, `convert` to PNG).
    bool save(const std::filesystem::path& file) const {
        std::FILE* out = std::fopen(file.c_str(), "wb");
        if (!out) return false;
        std::fprintf(out, "P6\n%d %d\n255\n", box.width, box.height);
        for (const auto& p : pixels) {
            const unsigned char rgb[] = {p.r, p.g, p.b};
            std::fwrite(rgb, 1, 3, out);
        }
        return std::fclose(out) == 0;
    }
};

class Desktop {
public:
    Desktop() {
        start_private_display(m_display, std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24");
        m_x = XOpenDisplay(nullptr);
        if (!m_x) return;
        // A failed request is the test's failure to report, not an exit.
        XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
        paint_root();
        // Her window docks above the panel, whole on the screen.
        publish_fake_panel(m_x);
        start_child(m_compositor, {"xcompmgr", "-n"});
    }
    ~Desktop() {
        if (m_x) XCloseDisplay(m_x);
    }
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    bool ready() const { return m_x != nullptr && m_compositor.pid > 0; }

    // Ends the compositor: from then on transparent windows are not
    // composited, as on a desktop without one.
    void stop_compositor() {
        if (m_compositor.pid <= 0) return;
        kill(m_compositor.pid, SIGTERM);
        waitpid(m_compositor.pid, nullptr, 0);
        m_compositor.pid = 0;
    }

    // Whether a compositing manager owns the screen's compositing selection
    // (_NET_WM_CM_S<screen>): the X server drops the owner when its client
    // ends, and toolkits learn of compositing from that selection.
    bool compositor_owns_screen() const {
        const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(m_x));
        const Atom selection = XInternAtom(m_x, name.c_str(), 0);
        return XGetSelectionOwner(m_x, selection) != 0;
    }

    // The part of `box` on the screen (a docked window reaches 2 px below it).
    Picture grab(Box box) const {
        box.width = std::min(box.x + box.width, kScreenWidth) - std::max(box.x, 0);
        box.height = std::min(box.y + box.height, kScreenHeight) - std::max(box.y, 0);
        box.x = std::max(box.x, 0);
        box.y = std::max(box.y, 0);
        Picture picture{box, {}};
        if (box.width <= 0 || box.height <= 0) return picture;
        XImage* image = XGetImage(m_x, DefaultRootWindow(m_x), box.x, box.y, static_cast<unsigned>(box.width),
                                  static_cast<unsigned>(box.height), AllPlanes, ZPixmap);
        if (!image) return picture;
        picture.pixels.reserve(static_cast<std::size_t>(box.area()));
        for (int y = 0; y < box.height; ++y)
            for (int x = 0; x < box.width; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                picture.pixels.push_back({static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                                          static_cast<std::uint8_t>(p)});
            }
        XDestroyImage(image);
        return picture;
    }

    // The visible top-level window with exactly this title, and its box;
    // with `program`, that program's (by its process id, _NET_WM_PID, which
    // GDK sets): two copies of the program give their windows one title.
    std::optional<std::pair<unsigned long, Box>> window(std::string_view title, pid_t program = -1) const {
        const auto id = viewable_named(DefaultRootWindow(m_x), title, program);
        if (!id) return std::nullopt;
        XWindowAttributes a{};
        if (!XGetWindowAttributes(m_x, *id, &a)) return std::nullopt;
        Window child = 0;
        int x = 0, y = 0;
        XTranslateCoordinates(m_x, *id, DefaultRootWindow(m_x), 0, 0, &x, &y, &child);
        return std::pair{*id, Box{x, y, a.width, a.height}};
    }

    // Presses keys as the player does ("ctrl+shift+h"): through the X
    // server, so the program's global shortcuts hear them.
    bool press(std::string_view keys) const {
        return std::system(("xdotool key " + std::string(keys)).c_str()) == 0;
    }

    // Types `text` as the player does, a key at a time.
    bool type(std::string_view text) const {
        return std::system(("xdotool type --delay 20 '" + std::string(text) + "'").c_str()) == 0;
    }

    // Puts `text` on the desktop's clipboard for one paste, as a player's copy
    // does: xclip owns the selection before it returns and serves it from the
    // background to the first client that asks, then ends, and the X server
    // drops its ownership (`clipboard_served`). Its output goes nowhere, so
    // the test's own pipes do not wait for it.
    bool copy(std::string_view text) const {
        std::FILE* in = ::popen("xclip -selection clipboard -loops 1 > /dev/null 2>&1", "w");
        if (!in) return false;
        const bool written = std::fwrite(text.data(), 1, text.size(), in) == text.size();
        return ::pclose(in) == 0 && written;
    }

    // Whether the text `copy` put on the clipboard has been handed over: the
    // selection's owner answered its one request and ended. The pasting
    // client receives the text before any key pressed after this.
    bool clipboard_served() const {
        return XGetSelectionOwner(m_x, XInternAtom(m_x, "CLIPBOARD", 0)) == 0;
    }

    // Gives a top-level window the keyboard, as a desktop's window manager
    // does for a new one; none runs here.
    bool focus(unsigned long window) const {
        return std::system(("xdotool windowfocus --sync " + std::to_string(window)).c_str()) == 0;
    }

    // Moves a top-level window: no window manager stands between.
    void move(unsigned long window, int x, int y) const {
        XMoveWindow(m_x, window, x, y);
        XSync(m_x, 0);
    }

    // The window's input shape in its own coordinates: where the pointer
    // reaches it.
    std::vector<Box> input_shape(unsigned long window) const {
        int count = 0, ordering = 0;
        XRectangle* rects = XShapeGetRectangles(m_x, window, ShapeInput, &count, &ordering);
        std::vector<Box> out;
        for (int i = 0; i < count; ++i) out.push_back({rects[i].x, rects[i].y, rects[i].width, rects[i].height});
        if (rects) XFree(rects);
        return out;
    }

private:
    // The first viewable window under `parent` (depth first, bottom of the
    // stack first) named `title`. Read on the desktop's own connection,
    // whose failed requests are ignored: a window that goes away during the
    // walk (a drag's, a tooltip) is skipped instead of ending the search.
    std::optional<unsigned long> viewable_named(Window parent, std::string_view title, pid_t program) const {
        Window root = 0, up = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(m_x, parent, &root, &up, &children, &count)) return std::nullopt;
        const std::vector<Window> list(children, children + count);
        if (children) XFree(children);
        for (const Window child : list) {
            XWindowAttributes a{};
            if (!XGetWindowAttributes(m_x, child, &a) || a.map_state != IsViewable) continue;
            if (name_of(child) == title && (program < 0 || pid_of(child) == program)) return child;
            if (auto found = viewable_named(child, title, program)) return found;
        }
        return std::nullopt;
    }

    // The process id a window's program put on it; -1 when none.
    pid_t pid_of(Window window) const {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, left = 0;
        unsigned char* data = nullptr;
        pid_t pid = -1;
        if (XGetWindowProperty(m_x, window, XInternAtom(m_x, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type,
                               &format, &items, &left, &data) == Success &&
            data && format == 32 && items == 1)
            pid = static_cast<pid_t>(*reinterpret_cast<const unsigned long*>(data));
        if (data) XFree(data);
        return pid;
    }

    // A window's title: its UTF-8 name, else its legacy one.
    std::string name_of(Window window) const {
        std::string name;
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, left = 0;
        unsigned char* data = nullptr;
        const Atom utf8_name = XInternAtom(m_x, "_NET_WM_NAME", False);
        if (XGetWindowProperty(m_x, window, utf8_name, 0, 1024, False, XInternAtom(m_x, "UTF8_STRING", False), &type,
                               &format, &items, &left, &data) == Success &&
            data && format == 8)
            name.assign(reinterpret_cast<const char*>(data), items);
        if (data) XFree(data);
        if (!name.empty()) return name;
        char* legacy = nullptr;
        if (XFetchName(m_x, window, &legacy) && legacy) name = legacy;
        if (legacy) XFree(legacy);
        return name;
    }

    // The compositor paints the root from the pixmap named by _XROOTPMAP_ID
    // (grey without one), so the colour goes there as well as to the root.
    void paint_root() {
        const Window root = DefaultRootWindow(m_x);
        const unsigned long pixel = (kRootColour.r << 16) | (kRootColour.g << 8) | kRootColour.b;
        const Pixmap tile = XCreatePixmap(m_x, root, 1, 1, static_cast<unsigned>(DefaultDepth(m_x, DefaultScreen(m_x))));
        GC gc = XCreateGC(m_x, tile, 0, nullptr);
        XSetForeground(m_x, gc, pixel);
        XFillRectangle(m_x, tile, gc, 0, 0, 1, 1);
        XFreeGC(m_x, gc);
        XChangeProperty(m_x, root, XInternAtom(m_x, "_XROOTPMAP_ID", 0), XA_PIXMAP, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&tile), 1);
        XSetWindowBackground(m_x, root, pixel);
        XClearWindow(m_x, root);
    }

    // The display and the compositor end after the connection closes.
    PrivateDisplay m_display;
    ChildProcess m_compositor;
    ::Display* m_x = nullptr;
};

}  // namespace tulv::testing::pet_desktop
