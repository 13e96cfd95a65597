// Files dragged from another program onto her in the real program's pet
// window, over the X drag-and-drop protocol: a GTK drag source
// (drag_source_main.cpp) shows the files and xdotool moves the pointer. The
// drag finds its target by the windows' input shapes at each move, and her
// window takes the pointer only over her: so the drag comes over her, waits
// until her window's shape holds the point, and moves again. Also the wait
// on a page's state through WebKit's inspector that such tests read the
// pages with. Header-only; main thread of the test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/line_child.h"
#include "support/page_inspector.h"
#include "support/pet_desktop.h"
#include "support/pet_stage.h"
#include "support/program.h"

namespace tulv::testing {

// Waits in the page of `view` until the body of a function gives a value
// other than null, and gives it (null, with a failure added, when `limit`
// passed first).
inline nlohmann::json wait_in_page(const PageInspector& inspector, std::string_view view, const std::string& body,
                                   std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const std::string script = "new Promise((resolve) => { const check = () => { const v = (() => {" + body +
                               "})(); if (v !== null && v !== undefined) resolve(v); else setTimeout(check, 50); };"
                               " check(); })";
    auto value = inspector.evaluate(view, script, limit);
    if (!value) ADD_FAILURE() << value.error();
    return value ? *value : nlohmann::json();
}

// A point of hers in her window (placed at `window`): the middle of the
// pixels in her colours where her clips draw, so that a speech bubble or
// the reply field beside her does not pull it off her. None until she is
// drawn.
inline std::optional<std::pair<int, int>> her_middle(const pet_desktop::Desktop& desktop,
                                                     const pet_desktop::Box& window) {
    const auto zone = clip_zone(window);
    const auto picture = desktop.grab(zone);
    if (picture.pixels.size() != static_cast<std::size_t>(zone.width) * zone.height) return std::nullopt;
    long count = 0, sum_x = 0, sum_y = 0;
    for (int y = zone.y; y < zone.y + zone.height; ++y)
        for (int x = zone.x; x < zone.x + zone.width; ++x)
            if (idle_colour(picture.at(x, y))) {
                ++count;
                sum_x += x;
                sum_y += y;
            }
    // A few stray pixels of a blend are not her yet.
    if (count < 400) return std::nullopt;
    return std::pair{static_cast<int>(sum_x / count), static_cast<int>(sum_y / count)};
}

class PetFileDrag {
public:
    // The source window, shown at the screen's top left with `files`.
    explicit PetFileDrag(const std::vector<std::string>& files) : m_source(arguments(files)) {}

    // Presses on the source and moves past GTK's drag threshold: true once
    // the drag began.
    bool begin() {
        return m_source.wait_line("shown") &&
               xdotool(at(120, 120) + " mousedown 1 " + at(130, 130) + " " + at(145, 145)) &&
               m_source.wait_line("drag begun");
    }

    // Brings the drag to the screen point (x, y) in her window `pet`
    // (placed at `window`), a point of hers or of an element that takes the
    // pointer: the pointer comes there, her window takes the pointer there,
    // and the next move finds her window.
    bool come_over(const pet_desktop::Desktop& desktop, unsigned long pet, const pet_desktop::Box& window, int x,
                   int y) {
        if (!xdotool(at(x, y))) return false;
        const bool taken = wait_until(
            [&] {
                const auto shape = desktop.input_shape(pet);
                return std::ranges::any_of(
                    shape, [&](const pet_desktop::Box& r) { return r.contains(x - window.x, y - window.y); });
            },
            std::chrono::seconds(30));
        if (!taken) ADD_FAILURE() << "her window never took the pointer at " << x << ", " << y;
        return taken && xdotool(at(x + 4, y + 4));
    }

    // Moves the drag to the screen point (x, y).
    bool move_to(int x, int y) { return xdotool(at(x, y)); }

    // Releases the button: true once the source saw the drag end.
    bool drop() { return xdotool("mouseup 1") && m_source.wait_line("drag ended").has_value(); }

private:
    static std::vector<std::string> arguments(const std::vector<std::string>& files) {
        std::vector<std::string> args{support_program("drag_source"), "60", "60"};
        args.insert(args.end(), files.begin(), files.end());
        return args;
    }
    static bool xdotool(const std::string& arguments) { return std::system(("xdotool " + arguments).c_str()) == 0; }
    static std::string at(int x, int y) { return "mousemove " + std::to_string(x) + " " + std::to_string(y); }

    LineChild m_source;
};

}  // namespace tulv::testing
