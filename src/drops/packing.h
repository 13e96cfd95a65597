// Packing a chosen folder into one stored ZIP for a send. The walk is depth
// first with an explicit stack: a folder's entry, then its files, then its
// sub-folders in the reverse of their listing order. Items are classified by
// `lstat`: links are left out whatever they point to, and only regular files
// are packed (a FIFO, socket or device is skipped: opening a FIFO would hang
// the send). The cancel flag is read before each item and each 256 KiB read.
//
// Blocking file I/O: the blocking pool.
#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "drops/drops.h"

namespace tulv::drops {

// Packed, or why not: the send's cancel, or the failure's reason.
using PackOutcome = KindedResult<void, SendError>;

// The folder's name for its archive: the final name when it is valid UTF-8,
// else "folder".
std::string folder_label(std::string_view path);

// "n-<safe name>.zip" with the process-wide counter (0 for the first).
std::string next_archive_file_name(std::string_view label);

// Writes the archive at `archive` (replacing a file there). A partial archive
// stays for the caller to clean.
PackOutcome pack_folder_zip(const std::filesystem::path& folder, std::string_view label,
                            const std::filesystem::path& archive, const Cancellation& cancelled);

}  // namespace tulv::drops
