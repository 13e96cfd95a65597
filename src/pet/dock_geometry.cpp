#include "pet/dock_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tulv::pet {
namespace {

constexpr double kMinWindowHeight = 640;
constexpr double kSnapShare = 0.12;
constexpr double kSnapFloor = 56;
constexpr double kFlingSpeed = 900;

}  // namespace

std::int32_t saturate_round(double value) {
    if (std::isnan(value)) return 0;
    const double r = std::round(value);
    if (r <= double(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
    if (r >= double(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(r);
}

std::optional<DockTarget> dock_target(std::span<const shell::Monitor> monitors, const WindowRect& window,
                                      double window_scale) {
    const auto box = characters::character_box(window.x, window.y, window.width, window.height, window_scale);
    const auto* best = characters::nearest_monitor(monitors, box.x + 0.5 * box.width, box.y + 0.5 * box.height);
    if (!best) return std::nullopt;
    const std::int64_t work_bottom = std::int64_t(best->work_position.y) + best->work_size.height;
    const std::int64_t own_bottom = std::int64_t(best->position.y) + best->size.height;
    // A display with no panel at its bottom docks on its very bottom edge.
    const std::int64_t line = work_bottom >= own_bottom - 1 ? own_bottom : work_bottom;
    return DockTarget{best->scale,
                      window_scale,
                      best->work_position.x,
                      saturate_round(double(best->work_position.x) + best->work_size.width),
                      saturate_round(double(line)),
                      saturate_round(2 * window_scale)};
}

WindowRect inside_work_area(std::span<const shell::Monitor> monitors, const WindowRect& window) {
    const std::int64_t left = window.x, top = window.y, right = left + window.width, bottom = top + window.height;
    const auto inside = [&](const shell::Monitor& m) {
        return left >= m.work_position.x && top >= m.work_position.y &&
               right <= std::int64_t(m.work_position.x) + m.work_size.width &&
               bottom <= std::int64_t(m.work_position.y) + m.work_size.height;
    };
    if (monitors.empty() || std::ranges::any_of(monitors, inside)) return window;
    const auto* nearest = characters::nearest_monitor(monitors, 0.5 * double(left + right), 0.5 * double(top + bottom));
    const auto within = [](std::int64_t start, std::int64_t length, std::int64_t area, std::int64_t area_length) {
        return std::int32_t(std::max(area, std::min(start, area + area_length - length)));
    };
    return {within(left, window.width, nearest->work_position.x, nearest->work_size.width),
            within(top, window.height, nearest->work_position.y, nearest->work_size.height), window.width,
            window.height};
}

shell::PhysicalPosition docked_position(const DockTarget& target, const WindowRect& window) {
    const auto box =
        characters::character_box(window.x, window.y, window.width, window.height, target.window_scale);
    const std::int64_t bx = saturate_round(box.x), bw = saturate_round(box.width);
    const std::int64_t nbx = std::max<std::int64_t>(target.left, std::min<std::int64_t>(target.right - bw, bx));
    return {saturate_round(double(window.x + (nbx - bx))),
            saturate_round(double(std::int64_t(target.bottom) - window.height + target.margin))};
}

SnapResult snap_to_dock(const std::optional<DockTarget>& target, const WindowRect& window, double speed) {
    if (!target) return {{window.x, window.y}, false};
    const double gap = double(std::int64_t(window.y) + window.height) - double(target->bottom + target->margin);
    double snap = std::max(window.height / target->display_scale * kSnapShare, kSnapFloor);
    const double logical_speed = speed / target->display_scale;
    if (logical_speed > kFlingSpeed)
        snap *= 2.5;
    else if (logical_speed < -kFlingSpeed)
        snap *= 0.4;
    if (gap >= 0 || snap >= -gap / target->display_scale) return {docked_position(*target, window), true};
    return {{window.x, window.y}, false};
}

shell::LogicalSize pet_window_size(double c) {
    return {characters::kBoxWidth * c + characters::kFreeWidth, std::max(characters::kBoxHeight * c, kMinWindowHeight)};
}

std::uint32_t physical_length(double logical, double scale) {
    const double v = std::round(logical * scale);
    if (!(v > 0)) return 0;
    if (v >= double(std::numeric_limits<std::uint32_t>::max())) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(v);
}

shell::PhysicalPosition eased_step(shell::PhysicalPosition from, shell::PhysicalPosition to, double t) {
    if (t >= 1) return to;
    const double e = 1 - std::pow(1 - t, 3);
    return {saturate_round(from.x + std::round(e * (to.x - from.x))),
            saturate_round(from.y + std::round(e * (to.y - from.y)))};
}

double settle_duration_ms(double d) { return std::min(0.25 * d + 120, 220.0); }

}  // namespace tulv::pet
