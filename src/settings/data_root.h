// The per-user data root: every file the program keeps for the player lives
// under it. It is resolved once per process, with its `config` folder made and
// the player's copy of the shipped route file refreshed from the one installed
// beside the program. `data_dir` may be called from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tulv::settings {

// Exit status of a process that cannot resolve its data root.
inline constexpr int kDataDirExitStatus = 101;

inline constexpr std::string_view kNoUserFolder = "无法定位用户目录。";
inline constexpr std::string_view kNoProgramFolder = "无法定位程序目录。";
inline constexpr std::string_view kCannotCreateFolder = "无法创建玩家目录。";
inline constexpr std::string_view kCannotCopyRoutes = "无法读取随包的服务配置。";

// The route table's path, both beside the program and under the data root.
inline constexpr std::string_view kRouteFile = "config/service.json";

// What the resolution takes from the process, gathered in one place so that
// tests can give their own folders.
struct DataRootSources {
    std::optional<std::string> xdg_data_home;      // $XDG_DATA_HOME
    std::optional<std::string> home;               // $HOME
    std::optional<std::filesystem::path> executable;  // the running program, when known
};

// Reads the environment and /proc/self/exe.
DataRootSources process_sources();

// The resolution, step by step: the data root is $XDG_DATA_HOME (else
// $HOME/.local/share) joined with the application identifier; its `config`
// folder is created and the shipped route file copied over the player's copy.
// The error is the sentence the program stops with.
Result<std::filesystem::path> resolve_data_root(const DataRootSources& sources);

// `resolve_data_root` for this process; on failure writes the sentence to
// standard error and ends the process with status 101, before any window or
// log exists. Run only through `data_dir`.
std::filesystem::path app_data_dir();

// The data root, resolved on the first call; later calls return the stored
// path without touching the filesystem.
std::filesystem::path data_dir();

}  // namespace tulv::settings
