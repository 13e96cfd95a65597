// Whole-file replacement of state files: the content goes to a temporary file
// beside the target (".<name>.<pid>.<n>.tmp", mode 0600), is flushed to disk,
// and is renamed over the target, so a reader or the next start sees the old
// or the new content, never a half-written file. The error is the system's
// own text; callers turn it into their sentence.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/async.h"
#include "base/result.h"

namespace tulv {

// Blocking form: the main thread's synchronous commands and blocking-pool work.
Result<> atomic_write_file(const std::filesystem::path& target, std::string_view content);

// Awaited form: every file step runs on the blocking pool behind `pool`.
Task<Result<>> write_file_atomic(Executor pool, std::filesystem::path target, std::string content);

// The temporary's name for a target and write number (exposed for tests).
std::string atomic_temp_name(const std::filesystem::path& target, std::uint64_t write_number);

}  // namespace tulv
