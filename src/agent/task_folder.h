// Task folders: where a coding-agent run works. The gateway may name one,
// which must resolve (links followed) to a folder inside the task root, the
// folder "Tulv" of the user's Documents folder; otherwise a new folder is
// made there, named after the run's title and numbered when the name is
// taken. Names stay valid on every system the user may copy them to, so the
// characters and device names Windows refuses are changed too.
//
// Blocking (file system): run on the blocking pool.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tulv::agent {

inline constexpr std::string_view kTaskRootName = "Tulv";
inline constexpr int kMaxCandidates = 999;

// The folder name for a run title.
std::string folder_name(std::string_view title);
// Candidate `n` of a name: the name itself for 1, "name (n)" after that.
std::string candidate_name(std::string_view name, int n);

// The gateway's folder, resolved, when it is a folder inside `root`.
Result<std::filesystem::path> gateway_folder(std::string_view folder, const std::filesystem::path& root);

// Makes `root` and a new folder in it named after `title`; its resolved path.
Result<std::filesystem::path> make_named_folder(const std::filesystem::path& root, std::string_view title);

// The path as the gateway is told it.
std::string path_text(const std::filesystem::path& path);

}  // namespace tulv::agent
