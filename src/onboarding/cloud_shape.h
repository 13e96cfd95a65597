// The onboarding window's cloud shape: the rectangles its page lays out, in
// the page's own units, checked against the layout and scaled to the
// window's physical pixels. Pure; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "shell/geometry.h"

namespace tulv::onboarding {

inline constexpr std::string_view kShapeInvalid = "云的形状不合法。";
inline constexpr std::string_view kShapeOutside = "云的形状超出窗口。";

// [left, top, right, bottom]: left and top inclusive, right and bottom exclusive.
using CloudRect = std::array<std::uint32_t, 4>;

struct CloudRects {
    std::vector<CloudRect> rects;
};

// Refuses a zero width or height, more than 4 × height rectangles (which
// bounds the work of one call), then the first rectangle that is empty or
// leaves the layout. An empty list passes.
Result<> check_cloud(std::uint32_t width, std::uint32_t height, const CloudRects& cloud);

// Each rectangle scaled by inner ÷ layout on each axis, rounded half away
// from zero and held to the signed 32-bit range (not-a-number reads 0), as
// x, y, width, height. Odd physical edges survive, so a scale of 2 gives
// exactly doubled rectangles.
std::vector<shell::Rect> scale_cloud(std::uint32_t width, std::uint32_t height, const CloudRects& cloud,
                                     shell::PhysicalSize inner);

}  // namespace tulv::onboarding
