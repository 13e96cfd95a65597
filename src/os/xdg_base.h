// Where the process and the user's per-user folders are: an environment
// variable's value, the XDG base-folder rule and the running program's path.
// Any thread; `running_executable` reads a link (brief).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tulv::os {

// The running program's path from /proc/self/exe; nothing when unknown.
std::optional<std::filesystem::path> running_executable();

// An environment variable's value; nothing when it is not set.
std::optional<std::string> environment_value(const char* name);

// The base directory convention shared by every per-user folder: the XDG
// variable's value when it is an absolute path (empty or relative values are
// ignored), else `fallback` under an absolute home folder, else nothing (a
// relative home would make the folder follow the working directory).
std::optional<std::filesystem::path> xdg_base_folder(const std::optional<std::string>& xdg_value,
                                                     const std::optional<std::string>& home,
                                                     const std::filesystem::path& fallback);

}  // namespace tulv::os
