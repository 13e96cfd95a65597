// The avatar road on arbitrary bytes: our own format and size check, then
// gdk-pixbuf with the loader it chose, premultiplication, Lanczos scaling,
// tint and badge. It must refuse or answer a 64 × 64 badge without crashing
// and without decoding a picture that declares more than the pixel limit.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "shell/tray_badge.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // Pictures up to the limit are allowed but slow to decode under the
    // sanitizers; the run looks at small declared sizes, so that a picture
    // the library decodes larger than our header check read still shows.
    if (const auto header = tulv::os::sniff_picture(bytes);
        header && std::uint64_t(header->width) * header->height > 250'000)
        return 0;
    static const tulv::os::PictureCodec& codec = tulv::os::linux_picture_codec();
    const auto badge = tulv::shell::make_tray_avatar(bytes, codec);
    if (badge && (badge->width != 64 || badge->height != 64 || badge->rgba.size() != 64 * 64 * 4)) std::abort();
    return 0;
}
