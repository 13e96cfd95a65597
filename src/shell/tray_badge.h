// The tray avatar badge: a character's avatar picture turned into a 64 × 64
// disc for the tray icon. The picture is premultiplied, squeezed to 64 × 64
// (no cropping), laid over a soft background colour taken from its dominant
// hue (grey when it has little colour) and cut to a disc of radius 32 with a
// one-pixel soft rim. Decoding and scaling are the platform's codec; the
// arithmetic here is pure. Blocking only through the codec: the blocking
// pool.
#pragma once

#include <array>
#include <string_view>

#include "base/result.h"
#include "os/picture.h"
#include "shell/tray.h"

namespace tulv::shell {

inline constexpr std::uint32_t kBadgeSide = 64;

// Red, green and blue from 0 to 255, not rounded.
using Tint = std::array<double, 3>;

// c = (c × a + 127) ÷ 255 for red, green and blue.
void premultiply(os::RgbaPicture& picture);

// The background colour from the saturated pixels inside the disc of a
// premultiplied 64 × 64 picture: hue at 35 % saturation and 75 % lightness,
// or (196, 196, 196) when the mean saturation is below 0.1.
Tint badge_tint(const os::RgbaPicture& scaled);

// The disc: the premultiplied picture over the opaque tint, alpha the
// disc's coverage. Straight alpha, as the tray takes it.
shell::TrayImage draw_badge(const os::RgbaPicture& scaled, const Tint& tint);

// The whole road from downloaded bytes: "无法解码头像：" and the reason for a
// picture we refuse or the library cannot decode.
Result<shell::TrayImage> make_tray_avatar(std::string_view bytes, const os::PictureCodec& codec);

}  // namespace tulv::shell
