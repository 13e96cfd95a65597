#include "app/command_link.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <system_error>

namespace tulv::app {

namespace fs = std::filesystem;

namespace {

// Whether `link` is a symbolic link naming `target` itself.
bool names(const fs::path& link, const fs::path& target) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(link, ec))) return false;
    const fs::path named = fs::read_symlink(link, ec);
    return !ec && named == target;
}

}  // namespace

fs::path command_link_path(const fs::path& home) { return home / ".local/bin/tulv"; }

Result<bool> place_command_link(const fs::path& link, const fs::path& target) {
    std::error_code ec;
    if (names(link, target)) return true;
    if (fs::exists(fs::symlink_status(link, ec))) return false;
    fs::create_directories(link.parent_path(), ec);
    if (ec) return fail("无法创建 " + link.parent_path().string() + "：" + ec.message());
    fs::create_symlink(target, link, ec);
    if (ec) return fail("无法创建 " + link.string() + "：" + ec.message());
    return true;
}

Result<bool> remove_command_link(const fs::path& link, const fs::path& target) {
    if (!names(link, target)) return false;
    std::error_code ec;
    fs::remove(link, ec);
    if (ec) return fail("无法删除 " + link.string() + "：" + ec.message());
    return true;
}

bool on_search_path(const fs::path& folder, std::string_view path) {
    for (std::size_t at = 0; at <= path.size();) {
        const std::size_t end = std::min(path.find(':', at), path.size());
        const fs::path entry(path.substr(at, end - at));
        if (!entry.empty() && (entry / "").lexically_normal() == (folder / "").lexically_normal()) return true;
        at = end + 1;
    }
    return false;
}

}  // namespace tulv::app
