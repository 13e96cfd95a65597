// A desktop of the test's own for the real program's windows: an Xvfb
// display (1920 × 1080) whose root is painted one solid colour, so that
// whatever is not the program's shows as that colour, the compositor that
// makes transparent windows transparent (`xcompmgr -n`), and what the tests
// read back from the X server: pictures of the screen, top-level windows by
// title and a window's input shape. Header-only: it needs Xlib, which the
// core-only support library does not link. Main thread of the test.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "shell/private_display.h"
#include "support/test_helpers.h"

// Xlib last: its macros (None, Bool, Status) clash with GoogleTest's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#undef None
#undef Bool
#undef Status

namespace tulv::testing::pet_desktop {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// Far from every colour of the development character's clips and effects.
inline constexpr Rgb kRootColour{0x30, 0xa0, 0x30};
inline constexpr int kScreenWidth = 1920, kScreenHeight = 1080;

struct Box {
    int x = 0, y = 0, width = 0, height = 0;
    bool contains(int px, int py) const { return px >= x && py >= y && px < x + width && py < y + height; }
    long area() const { return static_cast<long>(width) * height; }
};

// A part of the screen as it was shown, rows top first.
struct Picture {
    Box box;
    std::vector<Rgb> pixels;

    // (x, y) in screen coordinates, inside `box`.
    Rgb at(int x, int y) const { return pixels[static_cast<std::size_t>((y - box.y) * box.width + (x - box.x))]; }
    // The smallest box holding every pixel that is not the root colour.
    std::optional<Box> drawn_bounds() const {
        int left = box.x + box.width, top = box.y + box.height, right = box.x - 1, bottom = box.y - 1;
        for (int y = box.y; y < box.y + box.height; ++y)
            for (int x = box.x; x < box.x + box.width; ++x)
                if (!(at(x, y) == kRootColour)) {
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
        const Window root = DefaultRootWindow(m_x);
        XSetWindowBackground(m_x, root, (kRootColour.r << 16) | (kRootColour.g << 8) | kRootColour.b);
        XClearWindow(m_x, root);
        XSync(m_x, 0);
        start_child(m_compositor, {"xcompmgr", "-n"});
    }
    ~Desktop() {
        if (m_x) XCloseDisplay(m_x);
    }
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    bool ready() const { return m_x != nullptr && m_compositor.pid > 0; }

    Picture grab(Box box) const {
        Picture picture{box, {}};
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

    // The visible top-level window with exactly this title, and its box.
    std::optional<std::pair<unsigned long, Box>> window(std::string_view title) const {
        std::istringstream ids(command_output("xdotool search --onlyvisible --name '^" + std::string(title) + "$'"));
        unsigned long id = 0;
        if (!(ids >> id)) return std::nullopt;
        XWindowAttributes a{};
        if (!XGetWindowAttributes(m_x, id, &a)) return std::nullopt;
        Window child = 0;
        int x = 0, y = 0;
        XTranslateCoordinates(m_x, id, DefaultRootWindow(m_x), 0, 0, &x, &y, &child);
        return std::pair{id, Box{x, y, a.width, a.height}};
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
    // The display and the compositor end after the connection closes.
    PrivateDisplay m_display;
    ChildProcess m_compositor;
    ::Display* m_x = nullptr;
};

}  // namespace tulv::testing::pet_desktop
