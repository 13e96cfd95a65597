#include "capture/capture.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

namespace tulv::capture {
namespace {

double overlap(double start, double length, double other_start, double other_length) {
    const double low = std::max(start, other_start);
    const double high = std::min(start + length, other_start + other_length);
    return std::max(0.0, high - low);
}

bool holds(const Screenshot& s, double x, double y) {
    return double(s.x) <= x && x < double(s.x) + double(s.width) && double(s.y) <= y &&
           y < double(s.y) + double(s.height);
}

}  // namespace

Capture::Capture(CaptureSources sources_, WaitClock& clock_) : sources(std::move(sources_)), clock(clock_) {}

std::vector<ScreenLayout> copy_screen_layout(const std::vector<Screenshot>& screens) {
    std::vector<ScreenLayout> out;
    out.reserve(screens.size());
    for (const auto& s : screens) out.push_back({s.x, s.y, s.width, s.height, s.pixel_width, s.pixel_height});
    return out;
}

std::string screens_text(const std::vector<ScreenLayout>& layout) {
    std::string out;
    for (const auto& s : layout) {
        if (!out.empty()) out += '_';
        out += fmt::format("{},{},{},{},{},{}", s.x, s.y, s.width, s.height, s.pixel_width, s.pixel_height);
    }
    return out;
}

std::string shortest_number(double value) {
    if (value == 0) return "0";
    std::string text = fmt::format("{}", value);
    if (text.find_first_of("eE") == std::string::npos) return text;
    // fmt picks the exponent form for very large and very small numbers; the
    // page reads plain decimals, so widen the digits until it reads back.
    for (int digits = 0; digits <= 1074; ++digits) {
        text = fmt::format("{:.{}f}", value, digits);
        if (std::strtod(text.c_str(), nullptr) == value) return text;
    }
    return text;
}

std::string capture_page(std::uint64_t session, std::size_t screen, const std::string& screens,
                         const std::optional<Selection>& selection) {
    std::string url = fmt::format("index.html?view=capture&session={}&screen={}&screens={}", session, screen, screens);
    if (selection)
        url += "&selection=" + shortest_number(selection->x) + "," + shortest_number(selection->y) + "," +
               shortest_number(selection->width) + "," + shortest_number(selection->height);
    return url;
}

std::size_t display_under(const std::vector<ScreenLayout>& layout, std::optional<std::pair<int, int>> point) {
    if (!point) return 0;
    const auto [px, py] = *point;
    for (std::size_t i = 0; i < layout.size(); ++i) {
        const auto& s = layout[i];
        if (std::int64_t(s.x) <= px && px < std::int64_t(s.x) + s.width && std::int64_t(s.y) <= py &&
            py < std::int64_t(s.y) + s.height)
            return i;
    }
    return 0;
}

Result<Selection> check_selection(const std::vector<Screenshot>& screens, Selection s) {
    if (screens.empty()) return fail(std::string(kNoScreens));
    auto left = std::numeric_limits<std::int64_t>::max(), top = left;
    auto right = std::numeric_limits<std::int64_t>::min(), bottom = right;
    for (const auto& d : screens) {
        left = std::min<std::int64_t>(left, d.x);
        top = std::min<std::int64_t>(top, d.y);
        right = std::max<std::int64_t>(right, std::int64_t(d.x) + d.width);
        bottom = std::max<std::int64_t>(bottom, std::int64_t(d.y) + d.height);
    }
    const bool finite =
        std::isfinite(s.x) && std::isfinite(s.y) && std::isfinite(s.width) && std::isfinite(s.height);
    const bool inside = finite && s.width > 0 && s.height > 0 && s.x >= double(left) - 0.5 &&
                        s.y >= double(top) - 0.5 && s.x + s.width <= double(right) + 0.5 &&
                        s.y + s.height <= double(bottom) + 0.5;
    if (!inside) return fail(std::string(kOutsideScreens));
    return s;
}

Result<std::size_t> pin_display(const std::vector<Screenshot>& screens, const Selection& selection) {
    if (screens.empty()) return fail(std::string(kNoScreens));
    for (std::size_t i = 0; i < screens.size(); ++i)
        if (holds(screens[i], selection.x, selection.y)) return i;
    if (screens.size() == 1) return std::size_t{0};
    std::size_t best = 0;
    double best_area = -1;
    for (std::size_t i = 0; i < screens.size(); ++i) {
        const auto& d = screens[i];
        const double area = overlap(selection.x, selection.width, d.x, d.width) *
                            overlap(selection.y, selection.height, d.y, d.height);
        // The later display wins among equals.
        if (area >= best_area) {
            best_area = area;
            best = i;
        }
    }
    return best;
}

std::int32_t round_to_i32(double value) {
    if (std::isnan(value)) return 0;
    const double r = std::round(value);
    if (r <= double(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
    if (r >= double(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(r);
}

std::uint32_t round_to_side(double value) {
    if (std::isnan(value)) return 1;
    const double r = std::round(value);
    if (r <= 1) return 1;
    if (r >= double(std::numeric_limits<std::uint32_t>::max())) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(r);
}

PinRect pin_rect(const Screenshot& d, const Selection& s) {
    const double scale = double(d.pixel_width) / double(d.width == 0 ? 1 : d.width);
    return {round_to_i32(double(d.window_x) + std::round(scale * (s.x - d.x))),
            round_to_i32(double(d.window_y) + std::round(scale * (s.y - d.y))), round_to_side(scale * s.width),
            round_to_side(scale * s.height)};
}

Result<> check_zoom(const ZoomRequest& z) {
    const auto in_range = [](std::uint32_t side) { return side >= kPinSmallest && side <= kPinLargest; };
    if (!in_range(z.width) || !in_range(z.height) || !std::isfinite(z.anchor_x) || !std::isfinite(z.anchor_y))
        return fail(std::string(kBadPinSize));
    return {};
}

std::optional<PinRect> zoomed_rect(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height,
                                   const ZoomRequest& z) {
    if (width == 0 || height == 0) return std::nullopt;
    return PinRect{round_to_i32(x + z.anchor_x * (1 - double(z.width) / width)),
                   round_to_i32(y + z.anchor_y * (1 - double(z.height) / height)), z.width, z.height};
}

}  // namespace tulv::capture
