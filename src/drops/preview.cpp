#include "drops/preview.h"

#include <filesystem>
#include <system_error>

#include "base/ascii.h"
#include "drops/drops.h"
#include "drops/landing.h"

namespace tulv::drops {

bool is_preview_name(std::string_view name) {
    return is_image_name(name) || ascii::to_lower(name).ends_with(".heic");
}

std::vector<std::string> previewable_paths(Drops& drops, const std::vector<std::string>& paths) {
    std::vector<std::string> admitted;
    const auto count = std::min(paths.size(), kMaxPreviews);
    for (std::size_t i = 0; i < count; ++i) {
        const auto& path = paths[i];
        if (!path.starts_with('/') || !drops.was_handed_over(path)) continue;
        std::error_code error;
        if (!std::filesystem::is_regular_file(path, error)) continue;
        if (!is_preview_name(std::filesystem::path(path).filename().native())) continue;
        admitted.push_back(path);
    }
    return admitted;
}

}  // namespace tulv::drops
