// Reading a whole file, by one rule for the whole program: only a regular file
// is read (a folder, a pipe or a device is refused without waiting on it), a
// file that does not exist is told apart from one that cannot be read where
// the caller needs that, and a caller may cap the size. The error is the
// system's own text ("No such file or directory", "Is a directory", "not a
// regular file", "larger than N bytes"); callers turn it into their sentence.
//
// Blocking: call from the blocking pool or a thread that may block, never
// from the main thread while its loop runs (checked in builds with
// assertions); start-up reads before the loop are fine.
#pragma once

#include <cstddef>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>

#include "base/result.h"

namespace tulv {

inline constexpr std::size_t kAnyFileSize = std::numeric_limits<std::size_t>::max();

// The file's bytes; a missing file is an error like any other.
Result<std::string> read_file(const std::filesystem::path& path, std::size_t max_bytes = kAnyFileSize);

// The file's bytes, or nothing when the file does not exist (the path or one
// of its folders is missing); every other fault is an error.
Result<std::optional<std::string>> read_file_if_present(const std::filesystem::path& path,
                                                        std::size_t max_bytes = kAnyFileSize);

}  // namespace tulv
