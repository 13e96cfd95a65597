// The four ends of a capture: the page renders the selection with its
// drawings and sends the pixels as the raw body of one output command; the
// picture goes to the clipboard, to a PNG file the player chooses, to the
// default image program (through a private PNG file), or into a pin window
// (pins.h). A success ends the session and closes the capture windows; a
// failure is logged as `capture_output_failed` and leaves them open.
//
// Files for the image program go under $XDG_RUNTIME_DIR/tulv-capture (mode
// 0700, ours and no link), else the data folder's work/cache/capture-open,
// each created 0600 with O_EXCL and O_NOFOLLOW: nobody else can plant a link
// there or read the picture. Files older than a day are removed on each use.
//
// Threads: the command tasks run on the shared runtime; the encoding and the
// files on the blocking pool, the clipboard and the dialog on the main thread
// (awaited without waiting on it).
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/async.h"
#include "base/result.h"
#include "commands/forward.h"

namespace tulv::capture {
struct Context;
}

namespace tulv::capture {

inline constexpr std::string_view kClipboardMismatch = "写入后剪贴板里不是这张截图。";
inline constexpr std::string_view kSaveFailed = "无法保存截图：";
inline constexpr std::string_view kTempFolderFailed = "无法建临时目录：";
inline constexpr std::string_view kTempFileFailed = "无法写临时图片：";
inline constexpr std::string_view kOpenFailed = "无法打开截图：";

inline constexpr std::chrono::seconds kOpenCopyAge{86'400};

// Writes `capture_output_failed` {output, error} for a failure; the result
// goes on unchanged.
Result<> log_capture_output(capture::Context& ctx, std::string_view output, Result<> result);

// The private folder of the open-with copies: `runtime_dir`/tulv-capture when
// it can be made safe, else `fallback` (made 0700). Blocking.
Result<std::filesystem::path> open_copy_folder(const std::optional<std::filesystem::path>& runtime_dir,
                                               const std::filesystem::path& fallback);

// Removes the folder's files last changed more than `age` before `now`
// (exactly `age` stays); errors of single entries are passed over. Blocking.
void remove_old_copies(const std::filesystem::path& folder, std::filesystem::file_time_type now,
                       std::chrono::seconds age = kOpenCopyAge);

// Creates `folder`/`name` (or `name` with "-2", "-3", … before ".png" when
// taken) with O_EXCL|O_NOFOLLOW, mode 0600, and writes the bytes. Blocking.
Result<std::filesystem::path> write_private_copy(const std::filesystem::path& folder, const std::string& name,
                                                 std::string_view bytes);

// "Tulv-" and the local time ("%Y%m%d-%H%M%S", with "-%3f" milliseconds when
// asked), then ".png".
std::string capture_file_name(std::chrono::system_clock::time_point when, bool milliseconds);

// The commands: a capture window only ("只有截图窗口能这样调用。"), the
// body raw ("截图图片无效。").
Task<Result<>> capture_to_clipboard(commands::Call call, commands::RawBody body);
Task<Result<>> capture_to_file(commands::Call call, commands::RawBody body);
Task<Result<>> capture_open_with(commands::Call call, commands::RawBody body);

}  // namespace tulv::capture
