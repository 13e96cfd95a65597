#include "shell/tray_badge.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tulv::shell {
namespace {

constexpr double kCentre = kBadgeSide / 2.0;
constexpr double kRadius = kBadgeSide / 2.0;
constexpr Tint kGrey = {196, 196, 196};

double distance_from_centre(std::uint32_t x, std::uint32_t y) {
    return std::hypot(x + 0.5 - kCentre, y + 0.5 - kCentre);
}

std::uint8_t nearest_byte(double v) { return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0, 255.0)); }

// Hue in degrees and saturation of an unpremultiplied colour (0 to 1 each);
// none for a grey or black pixel.
std::optional<std::pair<double, double>> hue_and_saturation(double r, double g, double b) {
    const double max = std::max({r, g, b});
    const double d = max - std::min({r, g, b});
    if (max <= 0 || d == 0) return std::nullopt;
    double h = 0;
    if (max == r) {
        h = std::fmod((g - b) / d, 6.0);
        if (h < 0) h += 6;
    } else if (max == g) {
        h = (b - r) / d + 2;
    } else {
        h = (r - g) / d + 4;
    }
    return std::pair{h * 60.0, d / max};
}

// Hue H at 35 % saturation and 75 % lightness.
Tint pastel(double hue) {
    constexpr double c = 0.175;
    constexpr double m = 0.6625;
    const double x = c * (1 - std::abs(std::fmod(hue / 60.0, 2.0) - 1));
    const int k = static_cast<int>(hue / 60.0) % 6;
    constexpr int order[6][3] = {{0, 1, 2}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}, {1, 2, 0}, {0, 2, 1}};
    // order[k] says which of C, X and 0 each channel takes.
    const double value[3] = {c, x, 0};
    Tint tint;
    for (int i = 0; i < 3; ++i) tint[i] = (value[order[k][i]] + m) * 255;
    return tint;
}

}  // namespace

void premultiply(os::RgbaPicture& picture) {
    for (std::size_t i = 0; i + 3 < picture.rgba.size(); i += 4) {
        const unsigned a = picture.rgba[i + 3];
        for (std::size_t c = 0; c < 3; ++c) picture.rgba[i + c] = static_cast<std::uint8_t>((picture.rgba[i + c] * a + 127) / 255);
    }
}

Tint badge_tint(const os::RgbaPicture& scaled) {
    double sin_sum = 0, cos_sum = 0, saturation_sum = 0;
    std::size_t counted = 0;
    for (std::uint32_t y = 0; y < kBadgeSide; ++y) {
        for (std::uint32_t x = 0; x < kBadgeSide; ++x) {
            const std::uint8_t* p = &scaled.rgba[(std::size_t(y) * kBadgeSide + x) * 4];
            if (p[3] < 129 || distance_from_centre(x, y) > kRadius) continue;
            ++counted;
            const auto channel = [&](int i) { return std::min(p[i] * 255.0 / p[3], 255.0) / 255.0; };
            const auto hs = hue_and_saturation(channel(0), channel(1), channel(2));
            if (!hs) continue;
            const double angle = hs->first * std::numbers::pi / 180.0;
            sin_sum += hs->second * std::sin(angle);
            cos_sum += hs->second * std::cos(angle);
            saturation_sum += hs->second;
        }
    }
    if (counted == 0 || saturation_sum / double(counted) < 0.1) return kGrey;
    double hue = std::fmod(std::atan2(sin_sum, cos_sum) * 180.0 / std::numbers::pi, 360.0);
    if (hue < 0) hue += 360;
    return pastel(hue);
}

shell::TrayImage draw_badge(const os::RgbaPicture& scaled, const Tint& tint) {
    shell::TrayImage badge{kBadgeSide, kBadgeSide, std::vector<std::uint8_t>(kBadgeSide * kBadgeSide * 4, 0)};
    for (std::uint32_t y = 0; y < kBadgeSide; ++y) {
        for (std::uint32_t x = 0; x < kBadgeSide; ++x) {
            const double coverage = std::min(1.0, std::max(0.0, kRadius - distance_from_centre(x, y)));
            if (coverage == 0) continue;
            const std::size_t at = (std::size_t(y) * kBadgeSide + x) * 4;
            const double uncovered = 1 - scaled.rgba[at + 3] / 255.0;
            for (std::size_t c = 0; c < 3; ++c) badge.rgba[at + c] = nearest_byte(scaled.rgba[at + c] + uncovered * tint[c]);
            badge.rgba[at + 3] = nearest_byte(coverage * 255);
        }
    }
    return badge;
}

Result<shell::TrayImage> make_tray_avatar(std::string_view bytes, const os::PictureCodec& codec) {
    const auto header = os::sniff_picture(bytes);
    if (!header) return fail("无法解码头像：" + header.error());
    auto decoded = codec.decode(bytes, *header);
    if (!decoded) return fail("无法解码头像：" + decoded.error());
    os::RgbaPicture picture = std::move(*decoded);
    premultiply(picture);
    os::RgbaPicture scaled;
    if (picture.width == 0 || picture.height == 0)
        scaled = {kBadgeSide, kBadgeSide, std::vector<std::uint8_t>(kBadgeSide * kBadgeSide * 4, 0)};
    else if (picture.width == kBadgeSide && picture.height == kBadgeSide)
        scaled = std::move(picture);
    else
        scaled = codec.scale(picture, kBadgeSide, kBadgeSide);
    return draw_badge(scaled, badge_tint(scaled));
}

}  // namespace tulv::shell
