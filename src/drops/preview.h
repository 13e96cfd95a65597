// Which dragged-in files a page may show as thumbnails before they are sent:
// pictures the player handed over, named by absolute path. Any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tulv::drops {

class Drops;

inline constexpr std::size_t kMaxPreviews = 30;

// A picture's name: png, jpg, jpeg, gif, webp or bmp, or ending in ".heic",
// letter case aside.
bool is_preview_name(std::string_view name);

// Of the first 30 entries, in order and as written (twice when given twice),
// those handed over that are absolute, name an existing regular file (links
// followed) and have a picture's name. Reads the file system.
std::vector<std::string> previewable_paths(Drops& drops, const std::vector<std::string>& paths);

}  // namespace tulv::drops
