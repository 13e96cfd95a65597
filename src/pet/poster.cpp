#include "pet/poster.h"

#include "base/ascii.h"

namespace tulv::pet {

bool is_object_id_name(std::string_view name) { return ascii::is_hex_id(name, 32); }

std::optional<std::string_view> image_mime_by_signature(std::string_view bytes) {
    if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") return "image/webp";
    if (bytes.starts_with(std::string_view("\x89PNG\r\n\x1a\n", 8))) return "image/png";
    return std::nullopt;
}

bool check_poster(std::string_view id, std::string_view bytes) {
    return is_object_id_name(id) && bytes.size() >= kPosterMinBytes && bytes.size() <= kPosterMaxBytes &&
           image_mime_by_signature(bytes).has_value();
}

Result<std::filesystem::path> poster_path(const std::filesystem::path& data_dir, std::string_view id) {
    if (!is_object_id_name(id)) return fail("静帧数据无效。");
    return data_dir / "work/cache/posters" / std::string(id);
}

}  // namespace tulv::pet
