#include "settings.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "app_identity.h"

namespace tulv::settings {
namespace {

std::optional<std::filesystem::path> user_data_home() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::filesystem::path(xdg);
    if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home) / ".local" / "share";
    return std::nullopt;
}

}  // namespace

Result<std::filesystem::path> app_data_dir() {
    namespace fs = std::filesystem;
    const auto base = user_data_home();
    if (!base) return fail("无法定位用户目录。");
    const fs::path root = *base / kAppIdentifier;

    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || !exe.has_parent_path()) return fail("无法定位程序目录。");
    const fs::path program_dir = exe.parent_path();

    fs::create_directories(root / "config", ec);
    if (ec) return fail("无法创建玩家目录。");
    // The data root holds the player's secrets-adjacent state: keep it private.
    ::chmod(root.c_str(), 0700);

    fs::copy_file(program_dir / "config" / "service.json", root / "config" / "service.json",
                  fs::copy_options::overwrite_existing, ec);
    if (ec) return fail("无法读取随包的服务配置。");
    return root;
}

std::filesystem::path data_dir() {
    static std::once_flag once;
    static std::filesystem::path root;
    std::call_once(once, [] {
        auto resolved = app_data_dir();
        if (!resolved) {
            std::fprintf(stderr, "%s\n", resolved.error().c_str());
            std::exit(kDataDirExitStatus);
        }
        root = std::move(*resolved);
    });
    return root;
}

}  // namespace tulv::settings
