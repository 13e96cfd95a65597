#include "os/screen_grab.h"

#include <algorithm>
#include <limits>

namespace tulv::os {
namespace {

std::int64_t overlap(std::int64_t a0, std::int64_t a1, std::int64_t b0, std::int64_t b1) {
    return std::max<std::int64_t>(0, std::min(a1, b1) - std::max(a0, b0));
}

// How far apart two spans are; 0 when they meet.
std::int64_t gap(std::int64_t a0, std::int64_t a1, std::int64_t b0, std::int64_t b1) {
    return std::max<std::int64_t>({0, b0 - a1, a0 - b1});
}

}  // namespace

std::optional<std::size_t> nearest_monitor(const Area& area, const std::vector<Monitor>& monitors) {
    std::optional<std::size_t> best;
    std::int64_t best_overlap = 0;
    std::int64_t best_distance = std::numeric_limits<std::int64_t>::max();
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const auto& m = monitors[i];
        const std::int64_t right = std::int64_t(m.x) + m.width, bottom = std::int64_t(m.y) + m.height;
        const std::int64_t shared = overlap(area.left, area.right, m.x, right) * overlap(area.top, area.bottom, m.y, bottom);
        const std::int64_t dx = gap(area.left, area.right, m.x, right), dy = gap(area.top, area.bottom, m.y, bottom);
        const std::int64_t distance = dx * dx + dy * dy;
        if (shared > best_overlap || (best_overlap == 0 && shared == 0 && distance < best_distance)) {
            best = i;
            best_overlap = shared;
            best_distance = distance;
        }
    }
    return best;
}

std::optional<std::size_t> primary_monitor(const std::vector<Monitor>& monitors) {
    for (std::size_t i = 0; i < monitors.size(); ++i)
        if (monitors[i].primary) return i;
    return std::nullopt;
}

}  // namespace tulv::os
