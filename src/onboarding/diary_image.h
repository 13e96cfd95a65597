// A diary page saved as a picture where the player chooses
// (`save_diary_image`): the page draws and encodes the PNG itself and sends
// it as Base64 with a suggested name; the core tests the picture before any
// dialog, asks with the save dialog (the "PNG" filter, the Pictures folder,
// the name's stem plus ".png", overwriting confirmed by the player) and
// writes the bytes.
//
// A replaced file is never lost to a failed write: the bytes go to a
// temporary file beside the chosen one, renamed over it once complete. Only
// where the folder takes no new file (a writable file in a folder the player
// may not add to) is the chosen file written in place. A chosen link stays a
// link: the file it points to is the one replaced, beside which the
// temporary is made.
//
// A task on the shared runtime: the dialog is awaited without blocking, the
// folder lookup and the write run on the blocking pool.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "base/async.h"
#include "base/result.h"
#include "commands/call.h"

namespace tulv::onboarding::diary_image {

inline constexpr std::string_view kBadPicture = "图片无效。";
inline constexpr std::string_view kSaveFailed = "无法保存图片：";
inline constexpr std::size_t kPictureLimit = 20 * 1024 * 1024;
inline constexpr std::size_t kStemLimit = 80;

// The picture's bytes from canonical standard Base64, 8 bytes up to the
// limit and beginning like a PNG; kBadPicture for anything else.
Result<std::string> decode_picture(std::string_view base64);

// The suggested name without the characters another system's file names
// cannot hold (`"*/:<>?\|` and NUL), cut to its first 80 characters.
std::string picture_stem(std::string_view name);

// Whether the program may add a file to `folder`. The write asks the
// system; tests pass their own answer, since the root user that runs them
// is refused nothing.
using FolderCheck = std::function<bool(const std::filesystem::path& folder)>;
bool folder_takes_files(const std::filesystem::path& folder);

// Blocking: the bytes as the whole content of the file `path` names (a link
// followed to its file), through a temporary beside that file where its
// folder takes one. The error is the system's text.
Result<> write_picture(const std::filesystem::path& path, std::string_view bytes,
                       const FolderCheck& takes_files = folder_takes_files);

// True once written, false when the player closed the dialog.
Task<Result<nlohmann::json>> save_diary_image(commands::Call call, std::string name, std::string png);

}  // namespace tulv::onboarding::diary_image
