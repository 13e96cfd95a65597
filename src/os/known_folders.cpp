#include "os/known_folders.h"

#include <fmt/format.h>

#include <cstdlib>

#include "base/read_file.h"

namespace tulv::os {
namespace {

namespace fs = std::filesystem;

// user-dirs.dirs is a few lines; anything larger is not one.
constexpr std::size_t kUserDirsLimit = 64 * 1024;

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

Result<fs::path> read_value(std::string_view value, std::string_view key, const fs::path& home) {
    if (value.size() < 2 || value.front() != '"' || value.back() != '"')
        return fail(fmt::format("{} 不是带引号的路径。", key));
    value = value.substr(1, value.size() - 2);
    if (value.starts_with("$HOME/")) return home / value.substr(6);
    if (value == "$HOME") return home;
    if (value.starts_with('/')) return fs::path(value);
    return fail(fmt::format("{} 不以 $HOME/ 或 / 开头。", key));
}

}  // namespace

Result<std::optional<fs::path>> parse_user_dir(std::string_view file, std::string_view key, const fs::path& home) {
    std::optional<std::string_view> found;
    while (!file.empty()) {
        const auto end = file.find('\n');
        const std::string_view line = trim(file.substr(0, end));
        file = end == std::string_view::npos ? std::string_view{} : file.substr(end + 1);
        if (line.starts_with('#') || !line.starts_with(key)) continue;
        const std::string_view rest = trim(line.substr(key.size()));
        if (!rest.starts_with('=')) continue;
        // The last assignment holds, as when the shell sources the file.
        found = trim(rest.substr(1));
    }
    if (!found) return std::nullopt;
    return TRY(read_value(*found, key, home));
}

namespace {

Result<fs::path> user_folder(std::string_view key, std::string_view usual) {
    const char* home = std::getenv("HOME");
    if (!home || *home != '/') return fail("没有主文件夹（HOME）。");
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const fs::path config_dir = config && *config == '/' ? fs::path(config) : fs::path(home) / ".config";
    auto text = TRY(read_file_if_present(config_dir / "user-dirs.dirs", kUserDirsLimit));
    if (!text) return fs::path(home) / usual;
    auto named = TRY(parse_user_dir(*text, key, home));
    return named ? *named : fs::path(home) / usual;
}

}  // namespace

Result<fs::path> downloads_folder() { return user_folder("XDG_DOWNLOAD_DIR", "Downloads"); }

Result<fs::path> pictures_folder() { return user_folder("XDG_PICTURES_DIR", "Pictures"); }

Result<fs::path> documents_folder() { return user_folder("XDG_DOCUMENTS_DIR", "Documents"); }

}  // namespace tulv::os
