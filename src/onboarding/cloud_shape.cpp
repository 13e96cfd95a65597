#include "onboarding/cloud_shape.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tulv::onboarding {
namespace {

std::int64_t scaled_edge(std::uint32_t value, double factor) {
    const double scaled = std::round(static_cast<double>(value) * factor);
    if (std::isnan(scaled)) return 0;
    constexpr double low = std::numeric_limits<std::int32_t>::min();
    constexpr double high = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int64_t>(std::clamp(scaled, low, high));
}

int span_of(std::int64_t from, std::int64_t to) {
    return static_cast<int>(std::clamp<std::int64_t>(to - from, 0, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

Result<> check_cloud(std::uint32_t width, std::uint32_t height, const CloudRects& cloud) {
    if (width == 0 || height == 0 || cloud.rects.size() > std::uint64_t{4} * height)
        return fail(std::string(kShapeInvalid));
    for (const auto& [left, top, right, bottom] : cloud.rects)
        if (bottom > height || right > width || left >= right || top >= bottom) return fail(std::string(kShapeOutside));
    return {};
}

std::vector<shell::Rect> scale_cloud(std::uint32_t width, std::uint32_t height, const CloudRects& cloud,
                                     shell::PhysicalSize inner) {
    const double sx = static_cast<double>(inner.width) / width;
    const double sy = static_cast<double>(inner.height) / height;
    std::vector<shell::Rect> out;
    out.reserve(cloud.rects.size());
    for (const auto& [left, top, right, bottom] : cloud.rects) {
        const auto x0 = scaled_edge(left, sx), y0 = scaled_edge(top, sy);
        const auto x1 = scaled_edge(right, sx), y1 = scaled_edge(bottom, sy);
        out.push_back({static_cast<int>(x0), static_cast<int>(y0), span_of(x0, x1), span_of(y0, y1)});
    }
    return out;
}

}  // namespace tulv::onboarding
