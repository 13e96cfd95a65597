// Shows a file selected in the desktop's file manager: the
// `org.freedesktop.FileManager1` interface's `ShowItems` on the session bus;
// where no file manager answers it, the file's folder opened with its default
// program instead. Main thread only; nothing here waits for the file manager.
#pragma once

#include <functional>
#include <string_view>

#include "base/result.h"

namespace tulv::os::file_reveal {

inline constexpr std::string_view kFileManagerName = "org.freedesktop.FileManager1";
inline constexpr std::string_view kFileManagerPath = "/org/freedesktop/FileManager1";

// Fails at once only when neither way can start (no session bus and no
// program for the folder). `settled` hears, on the main thread, how the
// reveal ended: the file manager's answer, or the folder's opening after it
// failed (the error then holds both reasons).
Result<> reveal_file(std::string_view path, std::function<void(Result<>)> settled = {});

}  // namespace tulv::os::file_reveal
