#include "os/xdg_base.h"

#include <cstdlib>
#include <system_error>

namespace tulv::os {

namespace fs = std::filesystem;

std::optional<std::string> environment_value(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

std::optional<fs::path> xdg_base_folder(const std::optional<std::string>& xdg_value,
                                        const std::optional<std::string>& home, const fs::path& fallback) {
    if (xdg_value && fs::path(*xdg_value).is_absolute()) return fs::path(*xdg_value);
    if (home && fs::path(*home).is_absolute()) return fs::path(*home) / fallback;
    return std::nullopt;
}

std::optional<fs::path> running_executable() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || !exe.is_absolute()) return std::nullopt;
    return exe;
}

}  // namespace tulv::os
