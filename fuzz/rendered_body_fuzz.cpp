// The rendered picture a capture page sends, on arbitrary bytes: the decoder
// accepts exactly a header whose width × height × 4 (never wrapped) is the
// rest of the body, with a view that stays inside it; small pictures it
// accepts encode to a PNG.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "capture/rendered_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    if (tulv::capture::read_rendered_body(tulv::shell::BodyKind::json, body)) std::abort();
    if (!tulv::capture::read_rendered_body(tulv::shell::BodyKind::bytes, body)) std::abort();
    const auto image = tulv::capture::decode_rendered_image(body);
    if (!image) {
        if (image.error() != tulv::capture::kBadImage) std::abort();
        return 0;
    }
    using Wide = unsigned __int128;
    const Wide pixels = Wide(image->width) * image->height * 4;
    if (image->width == 0 || image->height == 0 || pixels != size - 8 || image->pixels.size() != size - 8 ||
        reinterpret_cast<const char*>(image->pixels.data()) != body.data() + 8)
        std::abort();
    if (pixels <= 4096 && !tulv::capture::encode_capture_png(*image)) std::abort();
    return 0;
}
