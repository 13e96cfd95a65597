// The per-user data root: resolved once per process, with its `config` folder
// made and the shipped route file copied into it. Any thread.
#pragma once

#include <filesystem>

#include "util/result.h"

namespace tulv::settings {

inline constexpr int kDataDirExitStatus = 101;

// Resolves the data root; the error is the sentence the program stops with.
Result<std::filesystem::path> app_data_dir();

// The data root, resolved on the first call. When it cannot be resolved the
// process stops with the message on standard error and status 101.
std::filesystem::path data_dir();

}  // namespace tulv::settings
