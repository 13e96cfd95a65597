// The user's own folders as the desktop names them (XDG user directories):
// `user-dirs.dirs` in the configuration folder says where, for instance,
// downloads go. Blocking (reads a file); any thread that may block.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/result.h"

namespace tulv::os {

// The folder named `key` ("XDG_DOWNLOAD_DIR") in the text of a
// user-dirs.dirs file: a value "$HOME/…" or an absolute path, in double
// quotes; none when the key is missing. A value of another form is an
// error, which the desktop's own tools would not read either.
Result<std::optional<std::filesystem::path>> parse_user_dir(std::string_view file, std::string_view key,
                                             const std::filesystem::path& home);

// The user's Downloads folder: $XDG_CONFIG_HOME (else ~/.config)
// /user-dirs.dirs, else ~/Downloads when that file names none. Fails only
// without a home folder or with an unreadable or malformed entry.
Result<std::filesystem::path> downloads_folder();
// The user's Documents folder, by the same rules (XDG_DOCUMENTS_DIR, else
// ~/Documents).
Result<std::filesystem::path> documents_folder();
// The user's Pictures folder, found the same way (~/Pictures by default).
Result<std::filesystem::path> pictures_folder();

}  // namespace tulv::os
