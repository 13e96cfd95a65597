#include "characters/character_box.h"

#include <algorithm>
#include <cmath>

namespace tulv::characters {
namespace {

// Orders distances totally (NaN last), as a stable minimum needs.
bool nearer(double a, double b) {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
}

}  // namespace

BoxF character_box(double x, double y, double w, double h, double s) {
    // The lower bound wins for a window under 1 px wide, which never occurs.
    const double width = std::max(1.0, std::min(w - kFreeWidth * s, w));
    const double height = std::min(width * kBoxHeight / kBoxWidth, h);
    return {x + w - width, y + h - height, width, height};
}

double display_distance(const shell::Monitor& m, double px, double py) {
    const double left = m.position.x, top = m.position.y;
    const double right = left + m.size.width, bottom = top + m.size.height;
    const double dx = std::max({left - px, px - right, 0.0});
    const double dy = std::max({top - py, py - bottom, 0.0});
    return std::hypot(dx, dy);
}

const shell::Monitor* nearest_monitor(std::span<const shell::Monitor> monitors, double px, double py) {
    if (monitors.empty()) return nullptr;
    const shell::Monitor* best = &monitors.front();
    double best_distance = display_distance(*best, px, py);
    for (const auto& m : monitors.subspan(1)) {
        const double d = display_distance(m, px, py);
        if (nearer(d, best_distance)) best = &m, best_distance = d;
    }
    return best;
}

}  // namespace tulv::characters
